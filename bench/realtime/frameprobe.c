/* The probe of the real-time benchmark: a library preloaded into Movra
 * that notes, with the monotonic clock, every picture the program hands to
 * the X server (each rectangle the raster back end puts, through MIT-SHM or
 * plainly, and each OpenGL buffer swap), what its sound does at the audio
 * server (each write to a playback stream, with the stream's playback time,
 * and each underflow the server reports) and each key press that arrives.
 * One line per event goes to the file named by MOVRA_FRAME_PROBE:
 *
 *     put <ns> <drawable> <x> <y> <width> <height>
 *     swap <ns> <drawable>
 *     write <ns> <stream> <bytes> <playback time in us, or -1>
 *     attr <ns> <stream> <maxlength> <tlength> <prebuf> <minreq>
 *     latency <ns> <stream> <us>
 *     underflow <ns> <stream>
 *     key <ns> <key code>
 *
 * The last is a key press as it arrives from the X server (read by the
 * program's event thread), for the time from a key to the screen.
 *
 * The benchmark script picks the BK screen's rectangle out of these. Every
 * call is passed on unchanged; an underflow callback the program sets is
 * still called. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct { unsigned int sequence; } cookie_t;

static int g_fd = -2;

static void note(const char *line, int n) {
    if (g_fd == -2) {
        const char *path = getenv("MOVRA_FRAME_PROBE");
        g_fd = path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }
    if (g_fd >= 0 && n > 0) (void)!write(g_fd, line, (size_t)n);
}

static long long now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* The real function: after this library in the global scope, or else in the
 * library that holds it (a plug-in's dependencies are loaded privately). */
static void *next(const char *name, const char *library) {
    void *f = dlsym(RTLD_NEXT, name);
    if (!f) {
        void *h = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        if (h) f = dlsym(h, name);
    }
    return f;
}

cookie_t xcb_shm_put_image(void *c, uint32_t drawable, uint32_t gc, uint16_t total_width, uint16_t total_height,
                           uint16_t src_x, uint16_t src_y, uint16_t src_width, uint16_t src_height, int16_t dst_x,
                           int16_t dst_y, uint8_t depth, uint8_t format, uint8_t send_event, uint32_t shmseg,
                           uint32_t offset) {
    typedef cookie_t (*fn_t)(void *, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                             int16_t, int16_t, uint8_t, uint8_t, uint8_t, uint32_t, uint32_t);
    static fn_t real;
    if (!real) real = (fn_t)next("xcb_shm_put_image", "libxcb-shm.so.0");
    char line[128];
    note(line, snprintf(line, sizeof line, "put %lld %u %d %d %u %u\n", now_ns(), drawable, dst_x, dst_y, src_width,
                        src_height));
    return real(c, drawable, gc, total_width, total_height, src_x, src_y, src_width, src_height, dst_x, dst_y, depth,
                format, send_event, shmseg, offset);
}

/* xcb-image's plain put: the width and height are the image's first two
 * fields (uint16_t each). */
cookie_t xcb_image_put(void *c, uint32_t draw, uint32_t gc, void *image, int16_t x, int16_t y, uint8_t left_pad) {
    typedef cookie_t (*fn_t)(void *, uint32_t, uint32_t, void *, int16_t, int16_t, uint8_t);
    static fn_t real;
    if (!real) real = (fn_t)next("xcb_image_put", "libxcb-image.so.0");
    uint16_t wh[2] = {0, 0};
    if (image) memcpy(wh, image, sizeof wh);
    char line[128];
    note(line, snprintf(line, sizeof line, "put %lld %u %d %d %u %u\n", now_ns(), draw, x, y, wh[0], wh[1]));
    return real(c, draw, gc, image, x, y, left_pad);
}

void glXSwapBuffers(void *dpy, unsigned long drawable) {
    typedef void (*fn_t)(void *, unsigned long);
    static fn_t real;
    if (!real) real = (fn_t)next("glXSwapBuffers", "libGLX.so.0");
    if (!real) real = (fn_t)next("glXSwapBuffers", "libGL.so.1");
    char line[96];
    note(line, snprintf(line, sizeof line, "swap %lld %lu\n", now_ns(), drawable));
    if (real) real(dpy, drawable);
}

/* --- the audio server (libpulse) --- */

typedef void (*notify_cb_t)(void *stream, void *userdata);

struct watched {
    void *stream;
    notify_cb_t cb;
    void *userdata;
};
static struct watched g_streams[16];

static struct watched *watch(void *stream) {
    for (int i = 0; i < 16; ++i)
        if (g_streams[i].stream == stream) return &g_streams[i];
    for (int i = 0; i < 16; ++i)
        if (!g_streams[i].stream) {
            g_streams[i].stream = stream;
            return &g_streams[i];
        }
    return &g_streams[15];
}

static void on_underflow(void *stream, void *userdata) {
    struct watched *w = userdata;
    char line[96];
    note(line, snprintf(line, sizeof line, "underflow %lld %p\n", now_ns(), stream));
    if (w && w->cb) w->cb(stream, w->userdata);
}

void pa_stream_set_underflow_callback(void *s, notify_cb_t cb, void *userdata) {
    typedef void (*fn_t)(void *, notify_cb_t, void *);
    static fn_t real;
    if (!real) real = (fn_t)next("pa_stream_set_underflow_callback", "libpulse.so.0");
    struct watched *w = watch(s);
    w->cb = cb;
    w->userdata = userdata;
    real(s, on_underflow, w);
}

/* A stream whose program never asks for underflows is watched all the same. */
int pa_stream_connect_playback(void *s, const char *dev, const void *attr, int flags, const void *volume,
                               void *sync_stream) {
    typedef int (*fn_t)(void *, const char *, const void *, int, const void *, void *);
    typedef void (*set_t)(void *, notify_cb_t, void *);
    static fn_t real;
    static set_t set;
    if (!real) real = (fn_t)next("pa_stream_connect_playback", "libpulse.so.0");
    if (!set) set = (set_t)next("pa_stream_set_underflow_callback", "libpulse.so.0");
    struct watched *w = watch(s);
    if (!w->cb && set) set(s, on_underflow, w);
    return real(s, dev, attr, flags, volume, sync_stream);
}

/* The stream's latency as the server has it just now: what was written and
 * not yet played, through the sink (the timing info asked for afresh, since
 * without it the client's copy may be seconds old). */
static void on_timing(void *s, int success, void *userdata) {
    typedef int (*latency_t)(void *, uint64_t *, int *);
    static latency_t get_latency;
    (void)userdata;
    if (!get_latency) get_latency = (latency_t)next("pa_stream_get_latency", "libpulse.so.0");
    uint64_t us = 0;
    int negative = 0;
    if (!success || !get_latency || get_latency(s, &us, &negative) != 0) return;
    char line[96];
    note(line, snprintf(line, sizeof line, "latency %lld %p %lld\n", now_ns(), s, negative ? -(long long)us : (long long)us));
}

int pa_stream_write(void *p, const void *data, size_t nbytes, void (*free_cb)(void *), int64_t offset, int seek) {
    typedef int (*fn_t)(void *, const void *, size_t, void (*)(void *), int64_t, int);
    typedef int (*time_t_)(void *, uint64_t *);
    typedef void *(*update_t)(void *, void (*)(void *, int, void *), void *);
    typedef void (*unref_t)(void *);
    typedef const uint32_t *(*attr_t)(void *);
    static fn_t real;
    static time_t_ get_time;
    static update_t update;
    static unref_t unref;
    static attr_t get_attr;
    static long long last_asked;
    static void *attr_noted;
    if (!real) real = (fn_t)next("pa_stream_write", "libpulse.so.0");
    if (!get_time) get_time = (time_t_)next("pa_stream_get_time", "libpulse.so.0");
    if (!update) update = (update_t)next("pa_stream_update_timing_info", "libpulse.so.0");
    if (!unref) unref = (unref_t)next("pa_operation_unref", "libpulse.so.0");
    if (!get_attr) get_attr = (attr_t)next("pa_stream_get_buffer_attr", "libpulse.so.0");
    const int r = real(p, data, nbytes, free_cb, offset, seek);
    uint64_t us = 0;
    const long long played = get_time && get_time(p, &us) == 0 ? (long long)us : -1;
    const long long t = now_ns();
    char line[160];
    note(line, snprintf(line, sizeof line, "write %lld %p %zu %lld\n", t, p, nbytes, played));
    /* The buffer attributes the server granted (maxlength, tlength, prebuf,
     * minreq, in bytes), once per stream. */
    if (attr_noted != p && get_attr) {
        const uint32_t *a = get_attr(p);
        if (a) {
            attr_noted = p;
            note(line, snprintf(line, sizeof line, "attr %lld %p %u %u %u %u\n", t, p, a[0], a[1], a[2], a[3]));
        }
    }
    /* The caller holds the main loop's lock, as every stream call needs. */
    if (update && unref && t - last_asked >= 200000000LL) {
        last_asked = t;
        void *op = update(p, on_timing, NULL);
        if (op) unref(op);
    }
    return r;
}

/* --- key presses from the X server --- */

typedef struct {
    uint8_t response_type;
    uint8_t detail;
} event_head_t;

static void *noted_event(void *e) {
    /* KeyPress is event 2; the top bit marks a sent event. */
    if (e && (((event_head_t *)e)->response_type & 0x7F) == 2) {
        char line[64];
        note(line, snprintf(line, sizeof line, "key %lld %u\n", now_ns(), ((event_head_t *)e)->detail));
    }
    return e;
}

void *xcb_wait_for_event(void *c) {
    typedef void *(*fn_t)(void *);
    static fn_t real;
    if (!real) real = (fn_t)next("xcb_wait_for_event", "libxcb.so.1");
    return noted_event(real(c));
}

void *xcb_poll_for_event(void *c) {
    typedef void *(*fn_t)(void *);
    static fn_t real;
    if (!real) real = (fn_t)next("xcb_poll_for_event", "libxcb.so.1");
    return noted_event(real(c));
}

void *xcb_poll_for_queued_event(void *c) {
    typedef void *(*fn_t)(void *);
    static fn_t real;
    if (!real) real = (fn_t)next("xcb_poll_for_queued_event", "libxcb.so.1");
    return noted_event(real(c));
}
