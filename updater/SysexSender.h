// Sends one firmware image to the instrument on a thread of its own, cut into
// packets, pausing after each packet for a time that grows with its length.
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

    int getBytesSent() const  { return _bytesSent; }
    bool isFinished() const   { return _finished; }

    // The pause after a packet of n bytes, in milliseconds.
    static int pauseFor (int packetBytes, float waitTime);

    // The packet lengths an image of this size goes out as.
    static std::vector<int> packetsFor (int imageSize, int packetSize, int unsentTrailingBytes);

private:
    MidiOutputPort* _output;
    const juce::MemoryBlock* _image;
    float _waitTime;
    std::atomic<bool> _finished { false };
    int _packetSize;
    std::atomic<int> _bytesSent { 0 };
    int _unsentTrailingBytes;
};
