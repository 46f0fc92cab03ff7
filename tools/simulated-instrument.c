/* A simulated instrument behind a stand-in for the ALSA sequencer, preloaded
 * into a host (and so into the plug-in's port-handler program, which inherits
 * the preload) on a machine without a sequencer (no /dev/snd/seq).
 *
 * Every process that opens the sequencer sees one other client, 20 "Orvo
 * Dulox", with one port "Orvo Dulox MIDI 1" that can be read and written.
 * A process that subscribes to it talks to its own copy of the instrument
 * (only the port-handler program does); the instrument
 *   - writes every event it gets to the log file $DULOX_INSTRUMENT_LOG, one a
 *     line: "<ms> <pid> cc <channel> <controller> <value>", "... pc <channel>
 *     <program>", "... got-sound <name>" (a whole preset image), "... sysex
 *     <first bytes>" (any other whole System Exclusive message); when
 *     $DULOX_INSTRUMENT_IMAGES names a folder, each whole preset image it
 *     gets is also written there as "<ms>-<pid>-<n>.syx";
 *   - answers an edit-buffer request with the sound it holds, a slot request
 *     with the slot's sound, a bank request with the sounds in turn, a
 *     globals request with zero globals;
 *   - when $DULOX_INSTRUMENT_SENDS is "<period ms> <count>", sends the sounds
 *     of $DULOX_INSTRUMENT_SOUNDS in turn as edit-buffer dumps of its own
 *     accord, one every period, from the first subscription on, and writes
 *     "... sent-sound <index> <name>" for each.
 * $DULOX_INSTRUMENT_SOUNDS is a colon-separated list of preset files (381
 * bytes each, as the plug-in writes them); the first is the edit buffer at
 * the start. A preset image the instrument gets becomes its edit buffer.
 *
 * Qtractor's MIDI engine also needs the queue calls of the shared hosts folder:
 *   cc -shared -fPIC -O1 -o simulated-instrument.so simulated-instrument.c \
 *      [sequencer-queue-calls.c] -lasound -lpthread
 */
#define _GNU_SOURCE
#include <alsa/asoundlib.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#define EXPORT __attribute__((visibility("default")))

enum { instrument_client = 20, instrument_port = 0, image_size = 381, max_handles = 16, max_subs = 32 };

/* The kernel's layouts (sound/asequencer.h) of the fields alsa-lib has no
 * setter for. */
struct system_info_layout { int queues, clients, ports, channels, cur_clients, cur_queues; char reserved[24]; };
struct client_info_layout { int client, type; char name[64]; unsigned int filter; unsigned char multicast[8], events[32]; int num_ports; };
struct query_subs_layout { unsigned char root_client, root_port; int type, index, num_subs; unsigned char addr_client, addr_port; };

struct pending { snd_seq_event_t ev; unsigned char *data; struct pending *next; };
struct handle {
    int fds[2], client, ports;
    struct pending *head, *tail, *current;
};
struct sub { int client, port; };

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct handle *handles[max_handles];
static struct sub to_instrument[max_subs], from_instrument[max_subs];
static int n_to, n_from, next_client = 128;
static unsigned char (*sounds)[image_size];
static int n_sounds;
static unsigned char edit_buffer[image_size];
static unsigned char incoming[65536];
static size_t incoming_size;
static int sender_started;

static struct handle *of(snd_seq_t *s) { return (struct handle *) s; }
static long long now_ms(void) { struct timespec t; clock_gettime(CLOCK_REALTIME, &t); return t.tv_sec * 1000LL + t.tv_nsec / 1000000; }

static void say(const char *fmt, ...)
{
    const char *path = getenv("DULOX_INSTRUMENT_LOG");
    if (path == NULL) return;
    char line[512];
    int n = snprintf(line, sizeof line, "%lld %d ", now_ms(), (int) getpid());
    va_list args; va_start(args, fmt);
    n += vsnprintf(line + n, sizeof line - (size_t) n - 1, fmt, args);
    va_end(args);
    if (n > (int) sizeof line - 2) n = (int) sizeof line - 2;
    line[n++] = '\n';
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) { if (write(fd, line, (size_t) n) < 0) {} close(fd); }
}

static void name_of(const unsigned char *image, char *name)
{
    /* Words 1..16, three bytes each after the 32-byte header: one character a word. */
    int k = 0;
    for (int w = 1; w <= 16; ++w) {
        const unsigned char *b = image + 32 + 3 * w;
        const int c = ((b[0] & 0x0F) << 12) | (b[1] << 6) | b[2];
        if (c >= 32 && c < 127) name[k++] = (char) c;
    }
    while (k > 0 && name[k - 1] == ' ') --k;
    name[k] = 0;
    for (int i = 0; i < k; ++i) if (name[i] == ' ') name[i] = '_';
    if (k == 0) strcpy(name, "(unnamed)");
}

static void load_sounds(void)
{
    if (sounds != NULL) return;
    const char *list = getenv("DULOX_INSTRUMENT_SOUNDS");
    sounds = calloc(64, image_size);
    if (list == NULL || sounds == NULL) return;
    char *copy = strdup(list), *save = NULL;
    for (char *p = strtok_r(copy, ":", &save); p != NULL && n_sounds < 64; p = strtok_r(NULL, ":", &save)) {
        FILE *f = fopen(p, "rb");
        if (f == NULL) continue;
        if (fread(sounds[n_sounds], 1, image_size, f) == image_size && sounds[n_sounds][0] == 0xF0) ++n_sounds;
        fclose(f);
    }
    free(copy);
    if (n_sounds > 0) memcpy(edit_buffer, sounds[0], image_size);
}

/* Queues an event from the instrument for every subscriber (lock held). */
static void deliver(const snd_seq_event_t *ev, const unsigned char *data, size_t size)
{
    for (int i = 0; i < n_from; ++i)
        for (int h = 0; h < max_handles; ++h) {
            struct handle *x = handles[h];
            if (x == NULL || x->client != from_instrument[i].client) continue;
            struct pending *p = calloc(1, sizeof *p);
            if (p == NULL) return;
            p->ev = *ev;
            p->ev.source.client = instrument_client; p->ev.source.port = instrument_port;
            p->ev.dest.client = (unsigned char) x->client; p->ev.dest.port = (unsigned char) from_instrument[i].port;
            if (data != NULL) {
                p->data = malloc(size);
                memcpy(p->data, data, size);
                p->ev.data.ext.len = (unsigned int) size; p->ev.data.ext.ptr = p->data;
            }
            if (x->tail) x->tail->next = p; else x->head = p;
            x->tail = p;
            const char one = 1;
            if (write(x->fds[1], &one, 1) < 0) {}
        }
}

/* A long message leaves in events of 4096 bytes, as the kernel's bridge
 * from a hardware port passes it on. */
static void send_sysex(const unsigned char *data, size_t size)
{
    for (size_t at = 0; at < size; at += 4096) {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        ev.type = SND_SEQ_EVENT_SYSEX;
        ev.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
        deliver(&ev, data + at, size - at < 4096 ? size - at : 4096);
    }
}

static void *own_accord(void *arg)
{
    (void) arg;
    int period = 0, count = 0;
    if (sscanf(getenv("DULOX_INSTRUMENT_SENDS"), "%d %d", &period, &count) != 2 || period <= 0) return NULL;
    usleep(3000000);   /* the plug-in's link settles first */
    for (int i = 0; i < count; ++i) {
        pthread_mutex_lock(&lock);
        if (n_sounds > 0) {
            const int k = i % n_sounds;
            char name[32];
            memcpy(edit_buffer, sounds[k], image_size);
            name_of(sounds[k], name);
            send_sysex(sounds[k], image_size);
            say("sent-sound %d %s", k, name);
        }
        pthread_mutex_unlock(&lock);
        usleep((useconds_t) period * 1000);
    }
    say("sending-done");
    return NULL;
}

/* A whole preset image the instrument got, kept for the script to read. */
static void keep_image(const unsigned char *m)
{
    const char *folder = getenv("DULOX_INSTRUMENT_IMAGES");
    if (folder == NULL) return;
    static int kept;
    char path[4096];
    snprintf(path, sizeof path, "%s/%lld-%d-%d.syx", folder, now_ms(), (int) getpid(), ++kept);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) { if (write(fd, m, image_size) < 0) {} close(fd); }
}

/* A whole System Exclusive message the instrument got (lock held). */
static void received_sysex(const unsigned char *m, size_t size)
{
    char name[32];
    if (size == image_size && m[1] == 0x04 && m[2] == 0x18 && (m[3] == 0x04 || m[3] == 0x05)) {
        name_of(m, name);
        if (m[3] == 0x04) memcpy(edit_buffer, m, image_size);
        say("got-sound %s%s", name, m[3] == 0x05 ? " (slot)" : "");
        keep_image(m);
        return;
    }
    if (size >= 6 && m[1] == 0x04 && m[2] == 0x18 && m[3] == 0x06) {
        say("request %02x %02x", m[4], m[5]);
        if (m[4] == 0x03 && n_sounds > 0) {
            unsigned char reply[image_size];
            memcpy(reply, edit_buffer, image_size);
            reply[3] = 0x04; reply[4] = 0x03; reply[5] = 0x00;
            send_sysex(reply, image_size);
        } else if (m[4] == 0x04 && n_sounds > 0) {
            unsigned char reply[image_size];
            memcpy(reply, sounds[m[5] % n_sounds], image_size);
            reply[3] = 0x05; reply[4] = 0x05; reply[5] = m[5];
            send_sysex(reply, image_size);
        } else if (m[4] == 0x00 && n_sounds > 0) {
            /* The bank: a preset header with bytes 3..5 = 01 01 00, slot i's
             * 348 data bytes at 32 + 364 i, each followed by 16 zero bytes. */
            static unsigned char bank[46625];
            memset(bank, 0, sizeof bank);
            memcpy(bank, sounds[0], 32);
            bank[3] = 0x01; bank[4] = 0x01; bank[5] = 0x00;
            for (int i = 0; i < 128; ++i) memcpy(bank + 32 + 364 * i, sounds[i % n_sounds] + 32, 348);
            bank[sizeof bank - 1] = 0xF7;
            send_sysex(bank, sizeof bank);
        } else if (m[4] == 0x05) {
            unsigned char reply[183];
            memcpy(reply, n_sounds > 0 ? sounds[0] : reply, 32);
            reply[0] = 0xF0; reply[1] = 0x04; reply[2] = 0x18; reply[3] = 0x07;
            for (int i = 32; i < 182; i += 3) { reply[i] = 0x40; reply[i + 1] = 0; reply[i + 2] = 0; }
            reply[182] = 0xF7;
            send_sysex(reply, sizeof reply);
        }
        return;
    }
    char bytes[64] = "";
    for (size_t i = 0; i < size && i < 12; ++i) sprintf(bytes + 3 * i, "%02x ", m[i]);
    say("sysex %zu %s", size, bytes);
}

static int subscribed_to_instrument(int client, int port)
{
    for (int i = 0; i < n_to; ++i) if (to_instrument[i].client == client && to_instrument[i].port == port) return 1;
    return 0;
}

/* An event a process sends (lock held). */
static void output(struct handle *x, snd_seq_event_t *ev)
{
    const int to_it = (ev->dest.client == instrument_client && ev->dest.port == instrument_port)
                   || (ev->dest.client == SND_SEQ_ADDRESS_SUBSCRIBERS && subscribed_to_instrument(x->client, ev->source.port));
    if (!to_it) return;
    switch (ev->type) {
    case SND_SEQ_EVENT_CONTROLLER: say("cc %d %u %d", ev->data.control.channel, ev->data.control.param, ev->data.control.value); break;
    case SND_SEQ_EVENT_PGMCHANGE: say("pc %d %d", ev->data.control.channel, ev->data.control.value); break;
    case SND_SEQ_EVENT_SYSEX: {
        const unsigned char *d = ev->data.ext.ptr;
        for (unsigned int i = 0; i < ev->data.ext.len; ++i) {
            if (d[i] == 0xF0) incoming_size = 0;
            if (incoming_size < sizeof incoming) incoming[incoming_size++] = d[i];
            if (d[i] == 0xF7 && incoming_size > 0 && incoming[0] == 0xF0) { received_sysex(incoming, incoming_size); incoming_size = 0; }
        }
        break;
    }
    default: say("event %d", ev->type); break;
    }
}

EXPORT int snd_seq_open(snd_seq_t **s, const char *name, int streams, int mode)
{
    (void) name; (void) streams; (void) mode;
    struct handle *x = calloc(1, sizeof *x);
    if (x == NULL || pipe2(x->fds, O_CLOEXEC | O_NONBLOCK) != 0) { free(x); return -ENOMEM; }
    pthread_mutex_lock(&lock);
    load_sounds();
    x->client = next_client++;
    for (int h = 0; h < max_handles; ++h) if (handles[h] == NULL) { handles[h] = x; break; }
    pthread_mutex_unlock(&lock);
    *s = (snd_seq_t *) x;
    return 0;
}
EXPORT int snd_seq_close(snd_seq_t *s)
{
    struct handle *x = of(s);
    pthread_mutex_lock(&lock);
    for (int h = 0; h < max_handles; ++h) if (handles[h] == x) handles[h] = NULL;
    for (int i = 0; i < n_to; ) if (to_instrument[i].client == x->client) to_instrument[i] = to_instrument[--n_to]; else ++i;
    for (int i = 0; i < n_from; ) if (from_instrument[i].client == x->client) from_instrument[i] = from_instrument[--n_from]; else ++i;
    pthread_mutex_unlock(&lock);
    close(x->fds[0]); close(x->fds[1]);
    return 0;   /* the handle's memory stays: a reader may still hold its last event */
}
EXPORT int snd_seq_client_id(snd_seq_t *s) { return of(s)->client; }
EXPORT int snd_seq_set_client_name(snd_seq_t *s, const char *n) { (void) s; (void) n; return 0; }
EXPORT int snd_seq_nonblock(snd_seq_t *s, int n) { (void) s; (void) n; return 0; }
EXPORT int snd_seq_create_simple_port(snd_seq_t *s, const char *n, unsigned int c, unsigned int t) { (void) n; (void) c; (void) t; return of(s)->ports++; }
EXPORT int snd_seq_delete_simple_port(snd_seq_t *s, int p)
{
    struct handle *x = of(s);
    pthread_mutex_lock(&lock);
    for (int i = 0; i < n_to; ) if (to_instrument[i].client == x->client && to_instrument[i].port == p) to_instrument[i] = to_instrument[--n_to]; else ++i;
    for (int i = 0; i < n_from; ) if (from_instrument[i].client == x->client && from_instrument[i].port == p) from_instrument[i] = from_instrument[--n_from]; else ++i;
    pthread_mutex_unlock(&lock);
    return 0;
}
EXPORT int snd_seq_poll_descriptors_count(snd_seq_t *s, short e) { (void) s; (void) e; return 1; }
EXPORT int snd_seq_poll_descriptors(snd_seq_t *s, struct pollfd *p, unsigned int space, short e)
{
    if (space < 1) return 0;
    p[0].fd = of(s)->fds[0]; p[0].events = e ? e : POLLIN; p[0].revents = 0;
    return 1;
}
EXPORT int snd_seq_event_input(snd_seq_t *s, snd_seq_event_t **ev)
{
    struct handle *x = of(s);
    pthread_mutex_lock(&lock);
    if (x->current) { free(x->current->data); free(x->current); x->current = NULL; }
    struct pending *p = x->head;
    if (p != NULL) { x->head = p->next; if (x->head == NULL) x->tail = NULL; x->current = p; }
    char byte;
    if (p != NULL && read(x->fds[0], &byte, 1) < 0) {}
    pthread_mutex_unlock(&lock);
    if (p == NULL) { *ev = NULL; return -EAGAIN; }
    *ev = &p->ev;
    return 1;
}
EXPORT int snd_seq_event_input_pending(snd_seq_t *s, int f)
{
    (void) f;
    pthread_mutex_lock(&lock);
    const int n = of(s)->head != NULL;
    pthread_mutex_unlock(&lock);
    return n;
}
EXPORT int snd_seq_free_event(snd_seq_event_t *ev) { (void) ev; return 0; }
EXPORT int snd_seq_event_output_direct(snd_seq_t *s, snd_seq_event_t *ev)
{
    pthread_mutex_lock(&lock);
    output(of(s), ev);
    pthread_mutex_unlock(&lock);
    return (int) sizeof *ev;
}
EXPORT int snd_seq_event_output(snd_seq_t *s, snd_seq_event_t *ev) { return snd_seq_event_output_direct(s, ev); }
EXPORT int snd_seq_drain_output(snd_seq_t *s) { (void) s; return 0; }
EXPORT int snd_seq_drop_output(snd_seq_t *s) { (void) s; return 0; }
EXPORT int snd_seq_drop_input(snd_seq_t *s) { (void) s; return 0; }

EXPORT int snd_seq_system_info(snd_seq_t *s, snd_seq_system_info_t *i)
{
    (void) s;
    struct system_info_layout *l = (struct system_info_layout *) i;
    memset(l, 0, sizeof *l);
    l->queues = 16; l->clients = 192; l->ports = 254; l->channels = 256; l->cur_clients = 1;
    return 0;
}
static void fill_client(snd_seq_client_info_t *i)
{
    snd_seq_client_info_set_client(i, instrument_client);
    snd_seq_client_info_set_name(i, "Orvo Dulox");
    ((struct client_info_layout *) i)->num_ports = 1;
}
EXPORT int snd_seq_get_any_client_info(snd_seq_t *s, int c, snd_seq_client_info_t *i)
{
    if (c == instrument_client) { fill_client(i); return 0; }
    if (c != of(s)->client) return -ENOENT;
    snd_seq_client_info_set_client(i, c);
    return 0;
}
EXPORT int snd_seq_get_client_info(snd_seq_t *s, snd_seq_client_info_t *i) { return snd_seq_get_any_client_info(s, of(s)->client, i); }
EXPORT int snd_seq_query_next_client(snd_seq_t *s, snd_seq_client_info_t *i)
{
    (void) s;
    if (snd_seq_client_info_get_client(i) >= instrument_client) return -ENOENT;
    fill_client(i);
    return 0;
}
static void fill_port(snd_seq_port_info_t *i)
{
    snd_seq_port_info_set_client(i, instrument_client);
    snd_seq_port_info_set_port(i, instrument_port);
    snd_seq_port_info_set_name(i, "Orvo Dulox MIDI 1");
    snd_seq_port_info_set_capability(i, SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_READ
                                        | SND_SEQ_PORT_CAP_SUBS_WRITE | SND_SEQ_PORT_CAP_DUPLEX);
    snd_seq_port_info_set_type(i, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE);
}
EXPORT int snd_seq_query_next_port(snd_seq_t *s, snd_seq_port_info_t *i)
{
    (void) s;
    /* The port to start after: -1 (kept as 255) before the first. */
    const int after = snd_seq_port_info_get_port(i);
    if (snd_seq_port_info_get_client(i) != instrument_client || (after >= instrument_port && after < 255)) return -ENOENT;
    fill_port(i);
    return 0;
}
EXPORT int snd_seq_get_any_port_info(snd_seq_t *s, int c, int p, snd_seq_port_info_t *i)
{
    (void) s;
    if (c != instrument_client || p != instrument_port) return -ENOENT;
    fill_port(i);
    return 0;
}
EXPORT int snd_seq_get_port_info(snd_seq_t *s, int p, snd_seq_port_info_t *i) { (void) s; (void) p; (void) i; return -ENOENT; }
EXPORT int snd_seq_set_port_info(snd_seq_t *s, int p, snd_seq_port_info_t *i) { (void) s; (void) p; (void) i; return 0; }

static int connect(snd_seq_t *s, int my_port, int c, int p, int towards_instrument)
{
    if (c != instrument_client || p != instrument_port) return -ENOENT;
    pthread_mutex_lock(&lock);
    struct sub *list = towards_instrument ? to_instrument : from_instrument;
    int *n = towards_instrument ? &n_to : &n_from;
    if (*n < max_subs) { list[*n].client = of(s)->client; list[*n].port = my_port; ++*n; }
    const int start = !towards_instrument && !sender_started && getenv("DULOX_INSTRUMENT_SENDS") != NULL;
    if (start) sender_started = 1;
    pthread_mutex_unlock(&lock);
    say("connected %s", towards_instrument ? "to the instrument" : "from the instrument");
    if (start) { pthread_t t; pthread_create(&t, NULL, own_accord, NULL); pthread_detach(t); }
    return 0;
}
EXPORT int snd_seq_connect_from(snd_seq_t *s, int m, int c, int p) { return connect(s, m, c, p, 0); }
EXPORT int snd_seq_connect_to(snd_seq_t *s, int m, int c, int p) { return connect(s, m, c, p, 1); }
EXPORT int snd_seq_disconnect_from(snd_seq_t *s, int m, int c, int p) { (void) c; (void) p; return snd_seq_delete_simple_port(s, m) ; }
EXPORT int snd_seq_disconnect_to(snd_seq_t *s, int m, int c, int p) { (void) c; (void) p; return snd_seq_delete_simple_port(s, m); }
EXPORT int snd_seq_subscribe_port(snd_seq_t *s, snd_seq_port_subscribe_t *p)
{
    const snd_seq_addr_t *from = snd_seq_port_subscribe_get_sender(p), *to = snd_seq_port_subscribe_get_dest(p);
    if (to->client == instrument_client) return connect(s, from->port, to->client, to->port, 1);
    if (from->client == instrument_client) return connect(s, to->port, from->client, from->port, 0);
    return -ENOENT;
}
EXPORT int snd_seq_unsubscribe_port(snd_seq_t *s, snd_seq_port_subscribe_t *p) { (void) s; (void) p; return 0; }
EXPORT int snd_seq_get_port_subscription(snd_seq_t *s, snd_seq_port_subscribe_t *p)
{
    (void) s;
    const snd_seq_addr_t *from = snd_seq_port_subscribe_get_sender(p), *to = snd_seq_port_subscribe_get_dest(p);
    int found = 0;
    pthread_mutex_lock(&lock);
    if (to->client == instrument_client)
        for (int i = 0; i < n_to; ++i) found |= to_instrument[i].client == from->client && to_instrument[i].port == from->port;
    if (from->client == instrument_client)
        for (int i = 0; i < n_from; ++i) found |= from_instrument[i].client == to->client && from_instrument[i].port == to->port;
    pthread_mutex_unlock(&lock);
    return found ? 0 : -ENOENT;
}
EXPORT int snd_seq_query_port_subscribers(snd_seq_t *s, snd_seq_query_subscribe_t *q)
{
    (void) s;
    struct query_subs_layout *l = (struct query_subs_layout *) q;
    if (l->root_client != instrument_client || l->root_port != instrument_port) return -ENOENT;
    pthread_mutex_lock(&lock);
    const int reading = l->type == SND_SEQ_QUERY_SUBS_READ;
    const struct sub *list = reading ? from_instrument : to_instrument;
    const int n = reading ? n_from : n_to;
    int result = -ENOENT;
    if (l->index >= 0 && l->index < n) {
        l->num_subs = n; l->addr_client = (unsigned char) list[l->index].client; l->addr_port = (unsigned char) list[l->index].port;
        result = 0;
    }
    pthread_mutex_unlock(&lock);
    return result;
}
