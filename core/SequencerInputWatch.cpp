/*
 * Tells whether the framework's subscription from the device's sequencer port to a port of its own
 * still stands. The constructor parses the "client-port" identifier, opens a sequencer client and
 * records every port already reading from the device. opened() must come after the framework opens
 * its input: each reader not recorded before is taken as ours. isConnected() then asks the kernel
 * for each of those subscriptions. If parsing or opening fails, sequencer stays null and every
 * call answers as if connected.
 */
#include "SequencerInputWatch.h"
#include <juce_events/juce_events.h>
#include <alsa/asoundlib.h>
#include <algorithm>
#include <cerrno>
#include <vector>

using namespace juce;

namespace
{
    bool contains (const std::vector<snd_seq_addr_t>& list, const snd_seq_addr_t& address)
    {
        return std::any_of (list.begin(), list.end(), [&] (auto& a) { return a.client == address.client && a.port == address.port; });
    }

    // "20-0" gives client 20, port 0; "20", "a-1", "20-0-1" and "300-0" all fail. The bound of 255
    // keeps the casts to unsigned char exact.
    bool parseAddress (const String& identifier, snd_seq_addr_t& address)
    {
        const auto client = identifier.upToFirstOccurrenceOf ("-", false, false);
        const auto port = identifier.fromFirstOccurrenceOf ("-", false, false);

        if (client.isEmpty() || port.isEmpty() || ! client.containsOnly ("0123456789") || ! port.containsOnly ("0123456789")
            || client.getIntValue() > 255 || port.getIntValue() > 255)
            return false;

        address = { (unsigned char) client.getIntValue(), (unsigned char) port.getIntValue() };
        return true;
    }
}

struct SequencerInputWatch::Sequencer
{
    ~Sequencer()
    {
        if (seq != nullptr)
            snd_seq_close (seq);
    }

    // The ports subscribed to what the device sends.
    std::vector<snd_seq_addr_t> readers()
    {
        std::vector<snd_seq_addr_t> found;
        snd_seq_query_subscribe_t* query = nullptr;
        snd_seq_query_subscribe_alloca (&query);
        snd_seq_query_subscribe_set_root (query, &device);
        snd_seq_query_subscribe_set_type (query, SND_SEQ_QUERY_SUBS_READ);
        // Indexes are walked up from 0 until the query fails; each answer adds one subscriber's
        // address.
        snd_seq_query_subscribe_set_index (query, 0);

        while (snd_seq_query_port_subscribers (seq, query) >= 0)
        {
            found.push_back (*snd_seq_query_subscribe_get_addr (query));
            snd_seq_query_subscribe_set_index (query, snd_seq_query_subscribe_get_index (query) + 1);
        }

        return found;
    }

    snd_seq_t* seq = nullptr;
    snd_seq_addr_t device {};
    std::vector<snd_seq_addr_t> before, ours;
};

SequencerInputWatch::SequencerInputWatch (const String& deviceIdentifier)
{
    // Built aside and kept only once the client is open, so any failure leaves sequencer null.
    auto s = std::make_unique<Sequencer>();

    if (! parseAddress (deviceIdentifier, s->device)
        || snd_seq_open (&s->seq, "default", SND_SEQ_OPEN_OUTPUT, SND_SEQ_NONBLOCK) < 0)
        return;

    if (auto* app = JUCEApplicationBase::getInstance())
        snd_seq_set_client_name (s->seq, app->getApplicationName().toRawUTF8());

    // Must run before the framework subscribes, or its port would be counted as already there and
    // never found.
    s->before = s->readers();
    sequencer = std::move (s);
}

SequencerInputWatch::~SequencerInputWatch() = default;

void SequencerInputWatch::opened()
{
    if (sequencer == nullptr)
        return;

    for (auto& reader : sequencer->readers())
        if (! contains (sequencer->before, reader))
            sequencer->ours.push_back (reader);

    // Nothing new reads from the device, so ours stays empty and isConnected has nothing to check.
    if (sequencer->ours.empty())
        Logger::writeToLog ("MIDI input: its connection to the device was not found; a re-plug will not be noticed");
}

bool SequencerInputWatch::isConnected()
{
    if (sequencer == nullptr || sequencer->ours.empty())
        return true;

    // One subscription still answering is enough; false comes only when every one of ours is gone.
    for (auto& reader : sequencer->ours)
    {
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca (&subscription);
        snd_seq_port_subscribe_set_sender (subscription, &sequencer->device);
        snd_seq_port_subscribe_set_dest (subscription, &reader);
        const int result = snd_seq_get_port_subscription (sequencer->seq, subscription);

        // Gone: no such subscription, or no such device port any more. Any
        // other answer tells nothing.
        if (result != -ENOENT && result != -EINVAL)
            return true;
    }

    return false;
}
