/*
 * Stands in for the real MIDI port backend in tests: install() registers a factory for a backend
 * whose port names, open failures, input scripts, holds and loopback are all read from environment
 * variables at the moment of each call, so a test can change behaviour mid-run. Input ports
 * register their callback in one shared slot and may play a script into it on their own thread.
 * Output ports log each message, or with loopback hand it to the callback in that slot. Every port
 * judges its connection by the re-plug marker file, and all logging goes through one mutex to a
 * file or stdout.
 */
#include "ScriptedMidiPorts.h"
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using namespace juce;

namespace
{
    String environment (const char* name)
    {
        // An unset variable gives an empty string, which every caller treats as "off".
        auto* value = std::getenv (name);
        return value != nullptr ? String (value) : String();
    }

    StringArray names (const char* variable)
    {
        // Names are "|"-separated and blanks are dropped, so "A||B" gives two ports at indexes 0
        // and 1; an unset variable gives no ports.
        auto list = StringArray::fromTokens (environment (variable), "|", {});
        list.removeEmptyStrings();
        return list;
    }

    // Serialises log lines written from player threads and from the caller's thread.
    std::mutex& logMutex()  { static std::mutex m; return m; }

    // Holds the callback of the most recently started input, which loopback outputs deliver to;
    // the lock guards it between senders and start/stop.
    struct Shared
    {
        std::mutex lock;
        MidiInputCallback* inputCallback = nullptr;
    };

    Shared& shared()  { static Shared s; return s; }

    // Checked on every call, so a test can create the marker file while ports are open.
    bool replugged()
    {
        const auto path = environment ("DULOX_PH_REPLUGGED");
        return path.isNotEmpty() && File (path).exists();
    }

    // A port opened before the re-plug lost its connection: the kernel
    // deletes a departing device's ports and every connection to them, and
    // the device that comes back has none.
    struct Connection
    {
        bool isConnected() const  { return ! (openedBeforeReplug && replugged()); }
        // Fixed at construction: a port opened after the marker exists stays connected.
        const bool openedBeforeReplug = ! replugged();
    };

    class ScriptedInput final : public MidiInputPort
    {
    public:
        ScriptedInput (int i, MidiInputCallback* cb) : index (i), callback (cb) {}

        ~ScriptedInput() override
        {
            stop();
            ScriptedMidiPorts::log ("close-in");
        }

        void start() override
        {
            {
                const std::lock_guard<std::mutex> l (shared().lock);
                // The last input started wins the slot.
                shared().inputCallback = callback;
            }

            const auto script = environment ("DULOX_PH_INPUT_SCRIPT");

            // With no script the port only registers its callback; the player thread calls the
            // callback concurrently with the rest of the program.
            if (script.isNotEmpty())
                player = std::thread ([this, script] { play (script); });
        }

        bool isConnected() override  { return connection.isConnected(); }

        void stop() override
        {
            {
                const std::lock_guard<std::mutex> l (shared().lock);

                // Clears the slot only if it still holds this port's callback, so stopping an
                // older input leaves a newer one hooked up.
                if (shared().inputCallback == callback)
                    shared().inputCallback = nullptr;
            }

            // Set before joining so a player waiting for a file returns within 5 ms; a second
            // stop, as from the destructor, finds the thread already joined.
            stopping = true;

            if (player.joinable())
                player.join();
        }

    private:
        void play (const String& script)
        {
            // Items are ";"-separated, e.g. "partial:100;msg:<hex>;bank"; the connection is
            // checked before each item, so after a re-plug the rest is dropped.
            for (auto& item : StringArray::fromTokens (script, ";", {}))
            {
                if (! connection.isConnected())
                    return;

                if (item.startsWith ("partial:"))
                {
                    // Reports only a byte count, taken from after the colon, with no data.
                    callback->handlePartialSysexMessage (nullptr, nullptr, item.fromFirstOccurrenceOf (":", false, false).getIntValue(), 0.0);
                }
                else if (item.startsWith ("msg:"))
                {
                    MemoryBlock bytes;
                    bytes.loadFromHexString (item.fromFirstOccurrenceOf (":", false, false));
                    callback->handleIncomingMidiMessage (nullptr, MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0));
                }
                else if (item.startsWith ("file:"))
                {
                    const File file (item.fromFirstOccurrenceOf (":", false, false));

                    // Waits up to 12000 × 5 ms = 60 s; if the file never appears, an empty text is
                    // read and nothing is sent.
                    for (int i = 0; i < 12000 && ! file.existsAsFile() && ! stopping; ++i)
                        Thread::sleep (5);

                    if (stopping)
                        return;

                    for (auto& line : StringArray::fromLines (file.loadFileAsString()))
                    {
                        // Each non-blank line is one whole message in hex.
                        if (line.trim().isEmpty())
                            continue;

                        MemoryBlock bytes;
                        bytes.loadFromHexString (line);
                        callback->handleIncomingMidiMessage (nullptr, MidiMessage (bytes.getData(), (int) bytes.getSize(), 0.0));
                    }
                }
                else if (item == "bank")
                {
                    const auto dump = ScriptedMidiPorts::bankDump();

                    // Reports progress every 4096 bytes before the whole message: for the
                    // 46625-byte dump that is 4096, 8192, … 45056, eleven calls, then the full
                    // message.
                    for (int soFar = 4096; soFar < (int) dump.getSize(); soFar += 4096)
                        callback->handlePartialSysexMessage (nullptr, static_cast<const uint8*> (dump.getData()), soFar, 0.0);

                    callback->handleIncomingMidiMessage (nullptr, MidiMessage (dump.getData(), (int) dump.getSize(), 0.0));
                }
            }
        }

        const int index;
        MidiInputCallback* const callback;
        const Connection connection;
        std::thread player;
        // Written by stop on the caller's thread and read by the player thread.
        std::atomic<bool> stopping { false };
    };

    class ScriptedOutput final : public MidiOutputPort
    {
    public:
        ~ScriptedOutput() override  { ScriptedMidiPorts::log ("close-out"); }

        bool isConnected() override  { return connection.isConnected(); }

        void sendMessageNow (const MidiMessage& m) override
        {
            if (! connection.isConnected())
            {
                // Logged as "dead-out" so a test can tell a message sent into a lost connection
                // from one delivered.
                ScriptedMidiPorts::log ("dead-out " + String::toHexString (m.getRawData(), m.getRawDataSize()));
                return;
            }

            if (environment ("DULOX_PH_LOOPBACK").isNotEmpty())
            {
                // Delivering under the lock keeps an input from clearing its callback
                // mid-delivery; looped-back messages are not logged.
                const std::lock_guard<std::mutex> l (shared().lock);

                if (auto* cb = shared().inputCallback)
                    cb->handleIncomingMidiMessage (nullptr, m);

                return;
            }

            // A long message stays on the wire until the file exists.
            const auto hold = environment ("DULOX_PH_OUTPUT_HOLD");

            // Only messages over 1000 bytes wait, for up to 60 s.
            if (hold.isNotEmpty() && m.getRawDataSize() > 1000)
                for (int i = 0; i < 12000 && ! File (hold).exists(); ++i)
                    Thread::sleep (5);

            ScriptedMidiPorts::log ("out " + String::toHexString (m.getRawData(), m.getRawDataSize()));
        }

    private:
        const Connection connection;
    };

    class ScriptedBackend final : public MidiPortBackend
    {
    public:
        StringArray getInputNames() override   { return names ("DULOX_PH_INPUTS"); }
        StringArray getOutputNames() override  { return names ("DULOX_PH_OUTPUTS"); }

        std::unique_ptr<MidiInputPort> openInput (int index, MidiInputCallback* callback) override
        {
            // An out-of-range index and a scripted failure both log "open-in-failed" and return no
            // port.
            if (! isPositiveAndBelow (index, names ("DULOX_PH_INPUTS").size()) || failThisAttempt (inputAttempts, index))
            {
                ScriptedMidiPorts::log ("open-in-failed " + String (index));
                return {};
            }

            ScriptedMidiPorts::log ("open-in " + String (index));
            return std::make_unique<ScriptedInput> (index, callback);
        }

        std::unique_ptr<MidiOutputPort> openOutput (int index) override
        {
            // A device that is slow to open: the reply to the request waits.
            const auto hold = environment ("DULOX_PH_OUTPUT_OPEN_HOLD");

            // The wait comes before the index check, so a failing open is delayed too.
            if (hold.isNotEmpty())
                for (int i = 0; i < 12000 && ! File (hold).exists(); ++i)
                    Thread::sleep (5);

            if (! isPositiveAndBelow (index, names ("DULOX_PH_OUTPUTS").size()) || failThisAttempt (outputAttempts, index))
            {
                ScriptedMidiPorts::log ("open-out-failed " + String (index));
                return {};
            }

            ScriptedMidiPorts::log ("open-out " + String (index));
            return std::make_unique<ScriptedOutput>();
        }

    private:
        // Counts attempts per device; the count starts again after a success.
        static bool failThisAttempt (std::map<int, int>& attempts, int index)
        {
            // E.g. with 2, a device's first two opens fail (counts 0 and 1), the third succeeds
            // and resets the count, so the next two fail again; unset gives 0 and never fails.
            const int failures = environment ("DULOX_PH_OPEN_FAILURES").getIntValue();

            if (attempts[index]++ < failures)
                return true;

            attempts[index] = 0;
            return false;
        }

        // Counts belong to this backend instance, one map per direction keyed by device index.
        std::map<int, int> inputAttempts, outputAttempts;
    };
}

void ScriptedMidiPorts::install()
{
    // Each use of the factory makes a fresh backend with empty attempt counts.
    MidiPortBackend::setFactory ([] { return std::make_unique<ScriptedBackend>(); });
}

void ScriptedMidiPorts::log (const String& line)
{
    // The path is read per line and the file reopened in append mode each time, so every line is
    // on disk once this returns.
    const auto path = environment ("DULOX_PH_LOG");
    const auto text = (line + "\n").toStdString();
    const std::lock_guard<std::mutex> l (logMutex());

    if (path.isEmpty())
    {
        // Flushed so a reader of stdout sees each line at once.
        std::fwrite (text.data(), 1, text.size(), stdout);
        std::fflush (stdout);
        return;
    }

    if (auto* f = std::fopen (path.toRawUTF8(), "a"))
    {
        std::fwrite (text.data(), 1, text.size(), f);
        std::fclose (f);
    }
}

MemoryBlock ScriptedMidiPorts::bankDump()
{
    // A 46625-byte message; the pattern keeps every data byte below 0x80, as sysex data requires,
    // e.g. byte 5 is (35 + 3) & 0x7f = 38.
    MemoryBlock dump (46625, true);
    auto* bytes = static_cast<uint8*> (dump.getData());

    for (size_t i = 0; i < dump.getSize(); ++i)
        bytes[i] = (uint8) ((i * 7 + 3) & 0x7f);

    // The F0 start and F7 end make the block one complete sysex message; the two bytes after F0
    // are fixed.
    bytes[0] = 0xf0;
    bytes[1] = 0x04;
    bytes[2] = 0x18;
    bytes[dump.getSize() - 1] = 0xf7;
    return dump;
}
