// Keeps what every benchmark run measured, so a program can print its ratio table after the
// console output. Values are medians over the repetitions of a run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace qxbench {

class CRunReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& vetRuns) override
    {
        for (const Run& r : vetRuns) {
            if (r.run_type == Run::RT_Iteration && r.error_occurred) {
                Fail(r.benchmark_name() + ": " + r.error_message);
            }
            if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations <= 0) {
                continue;
            }
            const std::string strName = r.benchmark_name();
            m_mapNs[strName].push_back(r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations));
            const auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) {
                m_mapRates[strName].push_back(it->second.value);
            }
        }
        ConsoleReporter::ReportRuns(vetRuns);
    }

    // Items per second; 0 when the benchmark did not run or counts no items.
    double Rate(const std::string& strName) const { return Median(m_mapRates, strName); }
    // Wall-clock nanoseconds per iteration; 0 when the benchmark did not run.
    double NsPerIteration(const std::string& strName) const { return Median(m_mapNs, strName); }

    // A failed benchmark did not do the work it times (or could not start): its figures are
    // left out of every ratio, and the program has to end non-zero.
    void Fail(const std::string& strWhat)
    {
        if (std::find(m_vetFailures.begin(), m_vetFailures.end(), strWhat) == m_vetFailures.end()) {
            m_vetFailures.push_back(strWhat);  // once, not once per repetition
        }
    }
    // Prints every failure and returns the program's exit code: 1 after a failure, else 0.
    int ExitCode() const
    {
        for (const std::string& str : m_vetFailures) {
            std::fprintf(stderr, "FAILED %s\n", str.c_str());
        }
        if (!m_vetFailures.empty()) {
            std::printf("\n%zu failed: the figures above are not of the work they name\n", m_vetFailures.size());
        }
        return m_vetFailures.empty() ? 0 : 1;
    }

private:
    static double Median(const std::map<std::string, std::vector<double>>& map, const std::string& strName)
    {
        const auto it = map.find(strName);
        if (it == map.end() || it->second.empty()) {
            return 0.0;
        }
        std::vector<double> vet = it->second;
        std::sort(vet.begin(), vet.end());
        const size_t n = vet.size();
        return n % 2 == 1 ? vet[n / 2] : (vet[n / 2 - 1] + vet[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> m_mapNs;
    std::map<std::string, std::vector<double>> m_mapRates;
    std::vector<std::string> m_vetFailures;
};

// Runs every selected benchmark through the reporter; false on arguments it does not know.
inline bool RunBenchmarks(int* pnArgc, char** argv, CRunReporter& oReporter)
{
    benchmark::Initialize(pnArgc, argv);
    if (benchmark::ReportUnrecognizedArguments(*pnArgc, argv)) {
        return false;
    }
    benchmark::RunSpecifiedBenchmarks(&oReporter);
    benchmark::Shutdown();
    return true;
}

// RunBenchmarks with interleaved repetitions (7 of at least 0.3 s each unless the program asks
// for others) where the caller's flags, parsed after these defaults, say nothing else.
inline bool RunInterleaved(int nArgc, char** argv, CRunReporter& oReporter, int nRepetitions = 7,
                           double dMinTime = 0.3)
{
    std::string strRepetitions = "--benchmark_repetitions=" + std::to_string(nRepetitions);
    std::string strInterleave = "--benchmark_enable_random_interleaving=true";
    char szMinTime[64];
    std::snprintf(szMinTime, sizeof(szMinTime), "--benchmark_min_time=%g", dMinTime);
    std::vector<char*> vetArgs = {argv[0], strRepetitions.data(), strInterleave.data(), szMinTime};
    vetArgs.insert(vetArgs.end(), argv + 1, argv + nArgc);
    int nArgs = static_cast<int>(vetArgs.size());
    vetArgs.push_back(nullptr);
    return RunBenchmarks(&nArgs, vetArgs.data(), oReporter);
}

}  // namespace qxbench
