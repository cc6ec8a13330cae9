/* A second SDK process for the lifetime tests: initialises the SDK in the current directory
 * and prints what it saw on one line. Uses the public C interface only. */
#include <dirent.h>
#include <stdio.h>

#include <qxld/qxld.h>

static int thread_count(void)
{
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d != NULL) {
        struct dirent* e;
        while ((e = readdir(d)) != NULL) {
            n += e->d_name[0] != '.';
        }
        closedir(d);
    }
    return n;
}

int main(void)
{
    int init_value = 0;
    const int threads_before = thread_count();
    const int init = QxLd_Init(&init_value);
    const int threads_after = thread_count();
    int mem_error = 1;
    QxLd_GetUsingMemorySize(&mem_error);
    char text[QXLD_ERROR_TEXT_SIZE] = "";
    QxLd_GetErrorInfo(-79995, text);
    printf("init=%d threads=%d mem=%d text=%s\n", init, threads_after - threads_before, mem_error, text);
    QxLd_Destroy();
    return 0;
}
