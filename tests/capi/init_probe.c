/* A second SDK process for the lifetime tests: initialises the SDK in the current directory
 * and prints what it saw on one line. Uses the public C interface only. */
#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <qxld/qxld.h>

/* Threads of the SDK, counted by name: the SDK names its threads, while the program's own
 * and a sanitizer's helper thread carry the program's name. */
static void read_name(const char* task, char* name, size_t size)
{
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%s/comm", task);
    name[0] = '\0';
    FILE* f = fopen(path, "r");
    if (f != NULL) {
        if (fgets(name, (int)size, f) == NULL) {
            name[0] = '\0';
        }
        fclose(f);
    }
}

static int thread_count(void)
{
    char main_name[32];
    char self[16];
    snprintf(self, sizeof(self), "%d", (int)getpid());
    read_name(self, main_name, sizeof(main_name));
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (d != NULL) {
        struct dirent* e;
        while ((e = readdir(d)) != NULL) {
            if (e->d_name[0] == '.') {
                continue;
            }
            char name[32];
            read_name(e->d_name, name, sizeof(name));
            n += name[0] != '\0' && strcmp(name, main_name) != 0;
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
