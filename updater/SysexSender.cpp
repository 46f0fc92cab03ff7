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
    const float perByte = (float) (int) ((float) packetBytes * 0.384f);
    return (int) (perByte + waitTime);
}

std::vector<int> SysexSender::packetsFor (int imageSize, int packetSize, int unsentTrailingBytes)
{
    std::vector<int> packets;

    for (int remaining = imageSize - unsentTrailingBytes; remaining > 0;)
    {
        const int n = (remaining < packetSize || remaining - packetSize < packetSize) ? remaining : packetSize;
        packets.push_back (n);
        remaining -= n;
    }

    return packets;
}

void SysexSender::run()
{
    int remaining = (int) _image->getSize() - _unsentTrailingBytes;
    _bytesSent = 0;

    if (remaining <= 0)
    {
        _finished = true;
        return;
    }

    const auto* data = static_cast<const uint8*> (_image->getData());
    size_t offset = 0;

    while (remaining > 0)
    {
        const int n = (remaining < _packetSize || remaining - _packetSize < _packetSize) ? remaining : _packetSize;

        if (_output != nullptr)
            _output->sendMessageNow (MidiMessage (data + offset, n, 0.0));

        UpdaterClock::sleep (pauseFor (n, _waitTime));
        _bytesSent += n;

        if (threadShouldExit())
            break;

        remaining -= n;
        offset += (size_t) _packetSize;
    }

    _finished = true;
}
