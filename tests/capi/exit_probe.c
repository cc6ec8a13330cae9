/* A host that leaves main without QxLd_Destroy, as a program does on an error path. Uses the
 * public C interface only. Its first argument says how far it gets before it leaves:
 *   init     QxLd_Init alone
 *   open     the first head of DeviceList.ini open
 *   capture  that head capturing, after its first frame came
 *   tool     the laser-line tool of that head running, after its first batch came
 *   destroy  as capture, then QxLd_Destroy before it leaves
 * The second argument says how it leaves: "return" (from main), "exit" (exit() called), or
 * "callback" (exit() called inside the first frame's or batch's callback, on the SDK's thread).
 * It prints "ready" once it got that far; its exit status is 0 on the way out as asked, and 2
 * when a step failed. */
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <stdlib.h>

#include <qxld/qxld.h>

static atomic_int g_frames;
static int g_exit_in_callback;

static void leave_in_callback(void)
{
    if (g_exit_in_callback && atomic_fetch_add(&g_frames, 0) == 0) {
        printf("ready\n");
        fflush(stdout);
        exit(0);
    }
}

static void on_frame(const SQxLdImageData* left, const SQxLdImageData* right, const SQxLdImageData* center,
                     const SQxLdFrameInfo* info, void* user)
{
    (void)left;
    (void)right;
    (void)center;
    (void)info;
    (void)user;
    leave_in_callback();
    atomic_fetch_add(&g_frames, 1);
}

static void on_laser(const SQxLd3DPosition* p3d, const SQxLd2DPosition* p2d, uint32_t count, uint64_t stamp,
                     double total, double step, const SQxLdImageData* left, const SQxLdImageData* right, void* user)
{
    (void)p3d;
    (void)p2d;
    (void)count;
    (void)stamp;
    (void)total;
    (void)step;
    (void)left;
    (void)right;
    (void)user;
    leave_in_callback();
    atomic_fetch_add(&g_frames, 1);
}

static int wait_for_frame(void)
{
    for (int i = 0; i < 1000; ++i) {
        if (atomic_load(&g_frames) > 0) {
            return 1;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, NULL);
    }
    return 0;
}

static int run(const char* mode)
{
    int init_value = 0;
    if (QxLd_Init(&init_value) != 0) {
        return 0;
    }
    if (strcmp(mode, "init") == 0) {
        return 1;
    }
    if (QxLd_ResearchDevice(0x10) != 0) {
        return 0;
    }
    SQxLdDalboxInfo info;
    memset(&info, 0, sizeof(info));
    int count = 1;
    if (QxLd_GetDalboxDeviceInfo(&info, &count) != 0 || count != 1) {
        return 0;
    }
    int error = 0;
    QxLdDeviceHandle device = QxLd_OpenDevice(&info, NULL, &error);
    if (device == NULL) {
        return 0;
    }
    if (strcmp(mode, "open") == 0) {
        return 1;
    }
    if (strcmp(mode, "tool") == 0) {
        return QxLd_BeginDetectLaser(device) == 0 && QxLd_StartAutoDetect(device, 0, &on_laser, NULL) == 0 &&
               wait_for_frame();
    }
    if (QxLd_StartCapture(device, &on_frame, NULL) != 0 || !wait_for_frame()) {
        return 0;
    }
    if (strcmp(mode, "destroy") == 0) {
        QxLd_Destroy();
    }
    return 1;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    g_exit_in_callback = strcmp(argv[2], "callback") == 0;
    if (!run(argv[1])) {
        return 2;
    }
    printf("ready\n");
    fflush(stdout);
    if (strcmp(argv[2], "exit") == 0) {
        exit(0);
    }
    return 0;
}
