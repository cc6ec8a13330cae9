/*
 * Loads and saves sensor parameters as small text files and one XML matrix file, and computes
 * laser plane coefficients. Each saver writes the layout that its loader reads back, so a change
 * to a key name, a number's position or the line order has to be made on both sides. The text
 * formats are either key and value lines, or bare numbers whose meaning depends on position alone.
 * Nothing is kept between calls, and failure is reported by returning false.
 */
#include "head/emulation_files.h"

#include <tinyxml2.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Whitespace-separated numbers of a whole file (stops at the first thing that is not one).
bool ReadNumbers(const char* szPath, std::vector<double>& vetOut, size_t nWant)
{
    // The loaders that read through this helper rely on it for the null path test and check only
    // their output pointers.
    if (szPath == nullptr) {
        return false;
    }
    std::ifstream oFile(szPath);
    if (!oFile) {
        return false;
    }
    vetOut.clear();
    double d = 0.0;
    // The size is tested first, so reading ends once nWant numbers are in and whatever follows in
    // the file is ignored. A file with fewer numbers, or with text among them, ends short and
    // fails the final comparison.
    while (vetOut.size() < nWant && oFile >> d) {
        vetOut.push_back(d);
    }
    return vetOut.size() == nWant;
}

std::string Trim(const std::string& str)
{
    const size_t nFirst = str.find_first_not_of(" \t\r\n");
    if (nFirst == std::string::npos) {
        return {};
    }
    return str.substr(nFirst, str.find_last_not_of(" \t\r\n") - nFirst + 1);
}

bool AllFinite(const double* pd, int n)
{
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(pd[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

namespace QxDebugUtils {

// Reads key and value lines in any order; when a key is repeated, the last usable line wins.
// Results gather in local structures and are copied out at the end, so a file that cannot be
// opened leaves the caller's data unchanged. A key that is absent ends up at its initial value
// rather than at what the caller had before. pParam may be null when only the resolution is
// wanted.
bool LoadOtherParam(const char* szPath, SQxVideoResolution* pResolution, OtherParam* pParam)
{
    if (szPath == nullptr || pResolution == nullptr) {
        return false;
    }
    std::ifstream oFile(szPath);
    if (!oFile) {
        return false;
    }
    SQxVideoResolution sResolution{};
    OtherParam sParam{};
    std::string strLine;
    while (std::getline(oFile, strLine)) {
        // Lines without an equals sign are skipped, so they can serve as notes or blank
        // separators.
        const size_t nEqual = strLine.find('=');
        if (nEqual == std::string::npos) {
            continue;
        }
        const std::string strKey = Trim(strLine.substr(0, nEqual));
        const std::string strValue = Trim(strLine.substr(nEqual + 1));
        char* pEnd = nullptr;
        const double d = std::strtod(strValue.c_str(), &pEnd);
        // pEnd equal to the start means that strtod found no number. Trailing text is tolerated:
        // "12 mm" reads as 12. Infinity and NaN are dropped here, which also keeps them out of the
        // integer conversion below.
        if (strValue.empty() || pEnd == strValue.c_str() || !std::isfinite(d)) {
            continue;
        }
        // Converting a double outside the int32 range is undefined behaviour in C++, so such
        // values become 0. Fractions are cut toward zero: 1.9 gives 1. The floating-point keys use
        // d and are not limited by this.
        const int32_t n = d >= -2147483648.0 && d <= 2147483647.0 ? static_cast<int32_t>(d) : 0;
        if (strKey == "Width") {
            sResolution.nWidth = n;
        } else if (strKey == "Height") {
            sResolution.nHeight = n;
        } else if (strKey == "ObjRunDirection") {
            sParam.nObjRunDirection = n;
        } else if (strKey == "PointCloudProcMode") {
            sParam.nPointCloudProcMode = n;
        } else if (strKey == "ObjRunSpeed") {
            sParam.dObjRunSpeed = d;
        } else if (strKey == "FixedStep") {
            sParam.dFixedStep = d;
        } else if (strKey == "EncoderParamType") {
            sParam.nEncoderParamType = n;
        } else if (strKey == "RollerRadius") {
            sParam.dRollerRadius = d;
        } else if (strKey == "EncoderResolution") {
            sParam.nEncoderResolution = n;
        } else if (strKey == "EncoderDistancePerPulse") {
            sParam.dEncoderDistancePerPulse = d;
        }
    }
    *pResolution = sResolution;
    if (pParam != nullptr) {
        *pParam = sParam;
    }
    return true;
}

bool SaveOtherParam(const char* szPath, const SQxVideoResolution* pResolution, const OtherParam* pParam)
{
    if (szPath == nullptr || pResolution == nullptr || pParam == nullptr) {
        return false;
    }
    std::ofstream oFile(szPath, std::ios::trunc);
    // 17 significant digits bring a double back to exactly the same value when it is read again.
    oFile.precision(17);
    oFile << "Width = " << pResolution->nWidth << "\nHeight = " << pResolution->nHeight
          << "\nObjRunDirection = " << pParam->nObjRunDirection << "\nPointCloudProcMode = " << pParam->nPointCloudProcMode
          << "\nObjRunSpeed = " << pParam->dObjRunSpeed << "\nFixedStep = " << pParam->dFixedStep
          << "\nEncoderParamType = " << pParam->nEncoderParamType << "\nRollerRadius = " << pParam->dRollerRadius
          << "\nEncoderResolution = " << pParam->nEncoderResolution
          << "\nEncoderDistancePerPulse = " << pParam->dEncoderDistancePerPulse << "\n";
    return static_cast<bool>(oFile);
}

// The first line holds the angle step and each later line one panel: its angle, then four plane
// coefficients. The panel list is emptied once the file is open, so it does not keep old records
// if the first line turns out to be unreadable. A file with only the first line succeeds with no
// panels.
bool LoadStaticPanelParam(const char* szPath, float* pfAngleStep, std::vector<SQxPanelCalibData>* pvetPanel)
{
    if (szPath == nullptr || pfAngleStep == nullptr || pvetPanel == nullptr) {
        return false;
    }
    std::ifstream oFile(szPath);
    if (!oFile) {
        return false;
    }
    pvetPanel->clear();
    std::string strLine;
    if (!std::getline(oFile, strLine) || std::sscanf(strLine.c_str(), "%f", pfAngleStep) != 1) {
        return false;
    }
    // The limit counts accepted records, so skipped lines do not use it up. Lines beyond the limit
    // are ignored without an error.
    while (std::getline(oFile, strLine) && pvetPanel->size() < kSwingPanelMaxRecords) {
        SQxPanelCalibData s{};
        // A line with fewer than five leading numbers is skipped whole, so no half-filled record
        // reaches the list.
        if (std::sscanf(strLine.c_str(), "%f %f %f %f %f", &s.fAngle, &s.fPlane[0], &s.fPlane[1], &s.fPlane[2],
                        &s.fPlane[3]) == 5) {
            pvetPanel->push_back(s);
        }
    }
    return true;
}

bool SaveStaticPanelParam(const char* szPath, float fAngleStep, const std::vector<SQxPanelCalibData>& vetPanel)
{
    if (szPath == nullptr) {
        return false;
    }
    std::ofstream oFile(szPath, std::ios::trunc);
    // 9 significant digits are enough for a float to survive the trip through text unchanged.
    oFile.precision(9);
    oFile << fAngleStep << "\n";
    for (const SQxPanelCalibData& s : vetPanel) {
        oFile << s.fAngle << " " << s.fPlane[0] << " " << s.fPlane[1] << " " << s.fPlane[2] << " " << s.fPlane[3] << "\n";
    }
    return static_cast<bool>(oFile);
}

bool LoadRGBCalibParam(const char* szPath, float* pfCamInfo, float* pfRT)
{
    std::vector<double> vet;
    // 16 numbers are 4 camera values followed by a 3 by 4 matrix. Line breaks count as ordinary
    // whitespace, so the file's line layout does not matter to the loader.
    if (pfCamInfo == nullptr || pfRT == nullptr || !ReadNumbers(szPath, vet, 16)) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        pfCamInfo[i] = static_cast<float>(vet[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < 12; ++i) {
        pfRT[i] = static_cast<float>(vet[static_cast<size_t>(4 + i)]);
    }
    return true;
}

bool SaveRGBCalibParam(const char* szPath, const float* pfCamInfo, const float* pfRT)
{
    if (szPath == nullptr || pfCamInfo == nullptr || pfRT == nullptr) {
        return false;
    }
    std::ofstream oFile(szPath, std::ios::trunc);
    oFile.precision(9);
    oFile << pfCamInfo[0] << " " << pfCamInfo[1] << " " << pfCamInfo[2] << " " << pfCamInfo[3] << "\n";
    // Row r starts at index 4 * r, which matches the order in which the loader fills pfRT.
    for (int r = 0; r < 3; ++r) {
        oFile << pfRT[4 * r] << " " << pfRT[4 * r + 1] << " " << pfRT[4 * r + 2] << " " << pfRT[4 * r + 3] << "\n";
    }
    return static_cast<bool>(oFile);
}

bool LoadRGBASyncParam(const char* szPath, float* pfBase, float* pfMiddle, float* pfMaximum, int32_t* pnDivisor)
{
    std::vector<double> vet;
    // The six numbers are the base, two middle values, two maximum values and the divisor, in that
    // order.
    if (pfBase == nullptr || pfMiddle == nullptr || pfMaximum == nullptr || pnDivisor == nullptr ||
        !ReadNumbers(szPath, vet, 6)) {
        return false;
    }
    *pfBase = static_cast<float>(vet[0]);
    pfMiddle[0] = static_cast<float>(vet[1]);
    pfMiddle[1] = static_cast<float>(vet[2]);
    pfMaximum[0] = static_cast<float>(vet[3]);
    pfMaximum[1] = static_cast<float>(vet[4]);
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well.
    if (!(vet[5] >= -2147483648.0 && vet[5] <= 2147483647.0)) {
        return false;
    }
    *pnDivisor = static_cast<int32_t>(vet[5]);
    return true;
}

bool SaveRGBASyncParam(const char* szPath, float fBase, const float* pfMiddle, const float* pfMaximum,
                       int32_t nDivisor)
{
    if (szPath == nullptr || pfMiddle == nullptr || pfMaximum == nullptr) {
        return false;
    }
    std::ofstream oFile(szPath, std::ios::trunc);
    oFile.precision(9);
    oFile << fBase << "\n" << pfMiddle[0] << " " << pfMiddle[1] << "\n" << pfMaximum[0] << " " << pfMaximum[1] << "\n"
          << nDivisor << "\n";
    return static_cast<bool>(oFile);
}

}  // namespace QxDebugUtils

namespace QxMatrixUtils {

namespace {

// Depth-first search for the first element that has a "data" child, testing an element before its
// descendants and those before its next sibling. In the file SaveQMatrix writes, the root has no
// such child, so the search descends and returns "Q". The matrix is thus found whatever its
// element is called.
const tinyxml2::XMLElement* FindMatrix(const tinyxml2::XMLElement* pElement)
{
    for (; pElement != nullptr; pElement = pElement->NextSiblingElement()) {
        if (pElement->FirstChildElement("data") != nullptr) {
            return pElement;
        }
        if (const tinyxml2::XMLElement* pInner = FindMatrix(pElement->FirstChildElement())) {
            return pInner;
        }
    }
    return nullptr;
}

}  // namespace

bool LoadQMatrix(const char* szPath, double* pdQ)
{
    if (szPath == nullptr || pdQ == nullptr) {
        return false;
    }
    tinyxml2::XMLDocument oDoc;
    if (oDoc.LoadFile(szPath) != tinyxml2::XML_SUCCESS) {
        return false;
    }
    const tinyxml2::XMLElement* pMatrix = FindMatrix(oDoc.FirstChildElement());
    // FindMatrix returns only elements with a "data" child, so the chained call has something to
    // work on. GetText still gives null when that child holds no text.
    const char* szText = pMatrix != nullptr ? pMatrix->FirstChildElement("data")->GetText() : nullptr;
    if (szText == nullptr) {
        return false;
    }
    std::istringstream oIn(szText);
    // Parsed into a local array so that a text with fewer than 16 numbers leaves pdQ untouched.
    double dQ[16];
    for (double& d : dQ) {
        if (!(oIn >> d)) {
            return false;
        }
    }
    std::memcpy(pdQ, dQ, sizeof(dQ));
    return true;
}

bool SaveQMatrix(const char* szPath, const double* pdQ)
{
    if (szPath == nullptr || pdQ == nullptr) {
        return false;
    }
    std::ostringstream oData;
    oData.precision(17);
    for (int i = 0; i < 16; ++i) {
        oData << (i == 0 ? "" : " ") << pdQ[i];
    }
    tinyxml2::XMLDocument oDoc;
    oDoc.InsertEndChild(oDoc.NewDeclaration());
    tinyxml2::XMLElement* pRoot = oDoc.NewElement("opencv_storage");
    oDoc.InsertEndChild(pRoot);
    tinyxml2::XMLElement* pQ = pRoot->InsertNewChildElement("Q");
    pQ->SetAttribute("type_id", "opencv-matrix");
    pQ->InsertNewChildElement("rows")->SetText(4);
    pQ->InsertNewChildElement("cols")->SetText(4);
    pQ->InsertNewChildElement("dt")->SetText("d");
    pQ->InsertNewChildElement("data")->SetText(oData.str().c_str());
    return oDoc.SaveFile(szPath) == tinyxml2::XML_SUCCESS;
}

// Least-squares plane through the points: it passes through their mean, and its normal is the
// direction in which they spread least. The output is the unit normal, the offset d in n * p + d =
// 0, and the root mean square distance of the points from the plane. pdPlane must have room for
// five doubles and is written only on success.
bool ComputeLaserPlane(const SQxLd3DPosition* pPoints, int32_t nCount, double* pdPlane)
{
    if (pPoints == nullptr || pdPlane == nullptr || nCount < 3) {
        return false;
    }
    Eigen::Vector3d vMean = Eigen::Vector3d::Zero();
    for (int32_t i = 0; i < nCount; ++i) {
        vMean += Eigen::Vector3d(pPoints[i].dX, pPoints[i].dY, pPoints[i].dZ);
    }
    vMean /= static_cast<double>(nCount);
    Eigen::Matrix3d mCov = Eigen::Matrix3d::Zero();
    for (int32_t i = 0; i < nCount; ++i) {
        const Eigen::Vector3d v = Eigen::Vector3d(pPoints[i].dX, pPoints[i].dY, pPoints[i].dZ) - vMean;
        // Summed but not divided by the count, so the eigenvalues are sums of squared distances;
        // the division follows where the fifth output is computed.
        mCov += v * v.transpose();
    }
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> oSolver(mCov);
    if (oSolver.info() != Eigen::Success) {
        return false;
    }
    const Eigen::Vector3d vValues = oSolver.eigenvalues();  // ascending
    // Points on one line leave two directions without spread: no plane.
    if (!(vValues(1) > 1e-12 * std::max(1.0, vValues(2)))) {
        return false;
    }
    Eigen::Vector3d vNormal = oSolver.eigenvectors().col(0).normalized();
    // A normal and its opposite describe the same plane, and the solver may return either. Fixing
    // Z as non-negative, before the offset is derived from the normal, keeps the signs consistent.
    if (vNormal(2) < 0) {
        vNormal = -vNormal;
    }
    double dPlane[5];
    dPlane[0] = vNormal(0);
    dPlane[1] = vNormal(1);
    dPlane[2] = vNormal(2);
    dPlane[3] = -vNormal.dot(vMean);
    // Rounding can push the smallest eigenvalue slightly below zero for points that lie exactly in
    // a plane; the clamp keeps the square root from giving NaN.
    dPlane[4] = std::sqrt(std::max(0.0, vValues(0)) / static_cast<double>(nCount));
    if (!AllFinite(dPlane, 5)) {
        return false;
    }
    std::memcpy(pdPlane, dPlane, sizeof(dPlane));
    return true;
}

// Rewrites a plane aX + bY + cZ + d = 0 for image coordinates. With X = (x + dOffsetX) * Z /
// dFocal, and Y likewise, it becomes Z = out[3] / (out[0] * x + out[1] * y + out[2]). For {0, 0,
// 1, -500} and a focal length of 1000, out[2] is 1000 and out[3] is 500000, so Z is 500
// everywhere. The baseline is passed through as the fifth value.
bool ComputeLaserPlane(const double* pdIn, double* pdOut, double dFocal, double dBaseline, double dOffsetX,
                       double dOffsetY)
{
    if (pdIn == nullptr || pdOut == nullptr) {
        return false;
    }
    // Building the result locally lets pdIn and pdOut be the same array, provided it holds five
    // doubles.
    double dPlane[5];
    dPlane[0] = pdIn[0];
    dPlane[1] = pdIn[1];
    dPlane[2] = pdIn[0] * dOffsetX + pdIn[1] * dOffsetY + pdIn[2] * dFocal;
    dPlane[3] = -pdIn[3] * dFocal;
    dPlane[4] = dBaseline;
    if (!AllFinite(dPlane, 5)) {
        return false;
    }
    std::memcpy(pdOut, dPlane, sizeof(dPlane));
    return true;
}

}  // namespace QxMatrixUtils
