/* A silent stand-in for the ALSA sequencer, preloaded into Qtractor on a
 * machine without one (no /dev/snd/seq): Qtractor's MIDI engine does not
 * start without a sequencer, and its session with it. The stand-in has no
 * other client and no port of anyone else's; what is sent goes nowhere and
 * nothing comes in. Only Qtractor gets it: any other program (the plug-in's
 * port-handler program inherits the preload) sees no sequencer, as before.
 * Compiled into one library with the queue calls of the shared hosts folder
 * (sequencer-queue-calls.c):
 *   cc -shared -fPIC -O1 -o silent-sequencer.so silent-sequencer.c sequencer-queue-calls.c -lasound -lpthread
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#define EXPORT __attribute__((visibility("default")))

struct stand_in { int fds[2]; int ports; };

static int is_qtractor(void)
{
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char *name = strrchr(path, '/');
    return name != NULL && strcmp(name + 1, "qtractor") == 0;
}

static struct stand_in *of(snd_seq_t *s) { return (struct stand_in *) s; }

EXPORT int snd_seq_open(snd_seq_t **s, const char *name, int streams, int mode)
{
    (void) name; (void) streams; (void) mode;
    if (!is_qtractor()) return -ENOENT;
    struct stand_in *x = calloc(1, sizeof *x);
    if (x == NULL || pipe2(x->fds, O_CLOEXEC | O_NONBLOCK) != 0) { free(x); return -ENOMEM; }
    *s = (snd_seq_t *) x;
    return 0;
}
EXPORT int snd_seq_close(snd_seq_t *s) { close(of(s)->fds[0]); close(of(s)->fds[1]); free(of(s)); return 0; }
EXPORT int snd_seq_client_id(snd_seq_t *s) { (void) s; return 128; }
EXPORT int snd_seq_set_client_name(snd_seq_t *s, const char *n) { (void) s; (void) n; return 0; }
EXPORT int snd_seq_nonblock(snd_seq_t *s, int n) { (void) s; (void) n; return 0; }
EXPORT int snd_seq_create_simple_port(snd_seq_t *s, const char *n, unsigned int c, unsigned int t) { (void) n; (void) c; (void) t; return ++of(s)->ports; }
EXPORT int snd_seq_delete_simple_port(snd_seq_t *s, int p) { (void) s; (void) p; return 0; }
EXPORT int snd_seq_poll_descriptors_count(snd_seq_t *s, short e) { (void) s; (void) e; return 1; }
EXPORT int snd_seq_poll_descriptors(snd_seq_t *s, struct pollfd *p, unsigned int space, short e)
{
    if (space < 1) return 0;
    p[0].fd = of(s)->fds[0]; p[0].events = e ? e : POLLIN; p[0].revents = 0;
    return 1;
}
EXPORT int snd_seq_event_input(snd_seq_t *s, snd_seq_event_t **ev) { (void) s; *ev = NULL; return -EAGAIN; }
EXPORT int snd_seq_event_input_pending(snd_seq_t *s, int f) { (void) s; (void) f; return 0; }
EXPORT int snd_seq_event_output(snd_seq_t *s, snd_seq_event_t *ev) { (void) s; (void) ev; return 0; }
EXPORT int snd_seq_event_output_direct(snd_seq_t *s, snd_seq_event_t *ev) { (void) s; (void) ev; return 0; }
EXPORT int snd_seq_drain_output(snd_seq_t *s) { (void) s; return 0; }
EXPORT int snd_seq_drop_output(snd_seq_t *s) { (void) s; return 0; }
EXPORT int snd_seq_drop_input(snd_seq_t *s) { (void) s; return 0; }
EXPORT int snd_seq_get_any_client_info(snd_seq_t *s, int c, snd_seq_client_info_t *i)
{
    (void) s;
    if (c != 128) return -ENOENT;
    snd_seq_client_info_set_client(i, 128);
    return 0;
}
EXPORT int snd_seq_get_client_info(snd_seq_t *s, snd_seq_client_info_t *i) { return snd_seq_get_any_client_info(s, 128, i); }
EXPORT int snd_seq_query_next_client(snd_seq_t *s, snd_seq_client_info_t *i) { (void) s; (void) i; return -ENOENT; }
EXPORT int snd_seq_query_next_port(snd_seq_t *s, snd_seq_port_info_t *i) { (void) s; (void) i; return -ENOENT; }
EXPORT int snd_seq_get_any_port_info(snd_seq_t *s, int c, int p, snd_seq_port_info_t *i) { (void) s; (void) c; (void) p; (void) i; return -ENOENT; }
EXPORT int snd_seq_get_port_info(snd_seq_t *s, int p, snd_seq_port_info_t *i) { (void) s; (void) p; (void) i; return -ENOENT; }
EXPORT int snd_seq_set_port_info(snd_seq_t *s, int p, snd_seq_port_info_t *i) { (void) s; (void) p; (void) i; return 0; }
EXPORT int snd_seq_query_port_subscribers(snd_seq_t *s, snd_seq_query_subscribe_t *q) { (void) s; (void) q; return -ENOENT; }
EXPORT int snd_seq_subscribe_port(snd_seq_t *s, snd_seq_port_subscribe_t *p) { (void) s; (void) p; return -ENOENT; }
EXPORT int snd_seq_unsubscribe_port(snd_seq_t *s, snd_seq_port_subscribe_t *p) { (void) s; (void) p; return 0; }
/* What the plug-ins' own MIDI code asks of it in Qtractor's process. */
EXPORT int snd_seq_system_info(snd_seq_t *s, snd_seq_system_info_t *i) { (void) s; (void) i; return 0; }
EXPORT int snd_seq_connect_from(snd_seq_t *s, int m, int c, int p) { (void) s; (void) m; (void) c; (void) p; return -ENOENT; }
EXPORT int snd_seq_connect_to(snd_seq_t *s, int m, int c, int p) { (void) s; (void) m; (void) c; (void) p; return -ENOENT; }
