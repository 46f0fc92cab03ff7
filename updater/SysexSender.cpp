/*
 * Sends the firmware image as whole System Exclusive messages on the sender thread. run() first
 * checks that the image splits into valid messages. It then cuts the image into packets with
 * packetsFor and works out with messagesPerPacket which messages leave with each packet. It sends
 * those messages and pauses for pauseFor of each packet. _bytesSent and _finished are atomics, so
 * other threads can read them while run() goes.
 */
#include "SysexSender.h"
#include "UpdaterClock.h"

using namespace juce;

SysexSender::SysexSender (MidiOutputPort* output, const MemoryBlock* image,
                          int packetSize, float waitTime, int unsentTrailingBytes)
    : Thread ("SysexSender"),
      _output (output),
      _image (image),
      _waitTime (waitTime),
      _packetSize (packetSize),
      _unsentTrailingBytes (unsentTrailingBytes)
{
}

SysexSender::~SysexSender()
{
    stopThread (5000);
}

int SysexSender::pauseFor (int packetBytes, float waitTime)
{
    // The byte part is cut to whole milliseconds before waitTime is added, and the sum is cut
    // again. For 256 bytes and waitTime 20.0: 256 * 0.384 = 98.304, cut to 98, giving 118 ms.
    const float perByte = (float) (int) ((float) packetBytes * 0.384f);
    return (int) (perByte + waitTime);
}

std::vector<int> SysexSender::packetsFor (int imageSize, int packetSize, int unsentTrailingBytes)
{
    std::vector<int> packets;

    for (int remaining = imageSize - unsentTrailingBytes; remaining > 0;)
    {
        // A tail shorter than two packets goes whole into the last packet. For 600 bytes in
        // packets of 256: 600 - 256 = 344 is not below 256, so 256 is taken; then 344 - 256 = 88
        // is below 256, so all 344 are taken, giving {256, 344}.
        const int n = (remaining < packetSize || remaining - packetSize < packetSize) ? remaining : packetSize;
        packets.push_back (n);
        remaining -= n;
    }

    return packets;
}

bool SysexSender::splitIntoMessages (const uint8* data, int size, std::vector<Message>& messages, String* why)
{
    messages.clear();

    auto fail = [&] (const String& reason)
    {
        messages.clear();

        if (why != nullptr)
            *why = reason;

        return false;
    };

    for (int i = 0; i < size;)
    {
        if (data[i] != 0xF0)
            return fail ("not a run of System Exclusive messages");

        int end = i + 1;

        // Only data bytes below 0x80 are skipped, so any status byte stops the scan, and it must
        // be the closing F7.
        while (end < size && data[end] < 0x80)
            ++end;

        if (end == size || data[end] != 0xF7)
            return fail ("not a run of System Exclusive messages");

        const int length = end + 1 - i;

        if (length > maxMessageSize)
            return fail ("holds a System Exclusive message of " + String (length) + " bytes, more than the "
                         + String (maxMessageSize) + " bytes the MIDI output can pass as one event");

        messages.push_back ({ i, length });
        i = end + 1;
    }

    // A size of zero never enters the loop and is reported as empty.
    return messages.empty() ? fail ("empty") : true;
}

std::vector<int> SysexSender::messagesPerPacket (const std::vector<Message>& messages, const std::vector<int>& packets)
{
    std::vector<int> counts;
    size_t next = 0;
    int packetEnd = 0;

    for (auto n : packets)
    {
        packetEnd += n;
        int count = 0;

        // Messages are in image order, so each message is counted only once. For messages ending
        // at 300 and 600 with packets {256, 344}, the packet ends are 256 and 600, and the counts
        // are {0, 2}.
        for (; next < messages.size() && messages[next].offset + messages[next].length <= packetEnd; ++next)
            ++count;

        counts.push_back (count);
    }

    return counts;
}

void SysexSender::run()
{
    const int remaining = (int) _image->getSize() - _unsentTrailingBytes;
    _bytesSent = 0;

    const auto* data = static_cast<const uint8*> (_image->getData());
    std::vector<Message> messages;

    // The trailing bytes are kept out of the check. A bad image sets _finished without sending
    // anything.
    if (remaining <= 0 || ! splitIntoMessages (data, remaining, messages))
    {
        _finished = true;
        return;
    }

    // It gets the same trailing count, so the packets cover exactly the bytes that were split into
    // messages.
    const auto packets = packetsFor ((int) _image->getSize(), _packetSize, _unsentTrailingBytes);
    const auto leaving = messagesPerPacket (messages, packets);
    size_t next = 0;

    for (size_t k = 0; k < packets.size(); ++k)
    {
        for (int i = 0; i < leaving[k]; ++i, ++next)
        {
            // With no output the pacing and the byte count still run.
            if (_output != nullptr)
                _output->sendMessageNow (MidiMessage (data + messages[next].offset, messages[next].length, 0.0));

            _bytesSent += messages[next].length;
        }

        // There is a pause after the last packet too. A stop request breaks out here, and
        // _finished is still set.
        if (! UpdaterClock::sleepUnlessStopped (pauseFor (packets[k], _waitTime)))
            break;
    }

    _finished = true;
}
