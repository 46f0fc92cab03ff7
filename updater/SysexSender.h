// Sends one firmware image to the instrument on a thread of its own. The
// image is a run of System Exclusive messages (F0 ... F7); each message goes
// to the output whole, because the system's MIDI output encodes one message
// at a time and drops anything that is not a complete message. The pace is
// kept by counting bytes: the image is cut into packets of a fixed size, with
// a pause after each that grows with its length, and a message leaves as soon
// as the packet holding its last byte is due.
#pragma once

#include "MidiPortBackend.h"
#include <atomic>

class SysexSender : public juce::Thread
{
public:
    // The output and the image stay the caller's; both must outlive the
    // sending (stop the thread before releasing them).
    SysexSender (MidiOutputPort* output, const juce::MemoryBlock* image,
                 int packetSize, float waitTime, int unsentTrailingBytes);
    ~SysexSender() override;

    void run() override;

    // Bytes handed to the output so far, in whole messages.
    int getBytesSent() const  { return _bytesSent; }
    bool isFinished() const   { return _finished; }

    // The pause after a packet of n bytes, in milliseconds.
    static int pauseFor (int packetBytes, float waitTime);

    // The packet lengths an image of this size is paced as.
    static std::vector<int> packetsFor (int imageSize, int packetSize, int unsentTrailingBytes);

    // The longest message handed to the output. The output sends a message
    // as one sequencer event, and the kernel's bridge from a sequencer port
    // to a hardware MIDI port drops an event that does not fit in the free
    // space of the port's 4,096-byte buffer, which drains at the wire's
    // 3,125 bytes/s. The pace below (at most about 2,800 bytes/s for every
    // packet size from 32 to 256) stays slower than the wire, so with
    // messages of up to half the buffer every event finds room; a longer one
    // could be dropped whole, and one longer than the buffer always is.
    static constexpr int maxMessageSize = 2048;

    // The messages of an image: each starts with F0, ends with the next F7,
    // holds only data bytes between them and is at most maxMessageSize long.
    // False when the bytes are not such a run of messages (then nothing of
    // them can be sent); why then says what is wrong.
    struct Message { int offset, length; };
    static bool splitIntoMessages (const juce::uint8* data, int size, std::vector<Message>& messages,
                                   juce::String* why = nullptr);

    // How many of the messages leave with each packet of the pace: a message
    // leaves with the packet that holds its last byte.
    static std::vector<int> messagesPerPacket (const std::vector<Message>&, const std::vector<int>& packets);

private:
    MidiOutputPort* _output;
    const juce::MemoryBlock* _image;
    float _waitTime;
    std::atomic<bool> _finished { false };
    int _packetSize;
    std::atomic<int> _bytesSent { 0 };
    int _unsentTrailingBytes;
};
