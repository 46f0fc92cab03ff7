// What the processor tells the editor and its library page. Most calls come
// from the threads that deliver MIDI, link messages and host calls; the
// editor and the page register with the processor once they are built and
// remove themselves first thing when they go (see PluginAudioProcessor::
// addProcessorListener). A call made while a listener is being removed has
// finished when the removal returns, and none is made after it.
//
// A listener's calls return quickly and never wait for the message thread:
// they store values and post to the message thread. Every call has an empty
// default, so a listener answers only what concerns it.
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class ProcessorListener
{
public:
    virtual ~ProcessorListener() = default;

    // Any thread but the audio thread: every message from the instrument,
    // before the processor handles it.
    virtual void instrumentMessageArrived (const juce::MidiMessage&) {}

    // Any thread, the audio thread included: MIDI went to the instrument, or
    // came from it. Nothing here may take a lock.
    virtual void midiSentToInstrument() {}
    virtual void midiReceivedFromInstrument() {}

    // A sound became the edit buffer: the header's selectors are rebuilt.
    virtual void soundLoaded() {}

    // A preset file became the loaded sound.
    virtual void presetFileLoaded (const juce::File&) {}

    // A slot dump arrived, before it is written into its slot file.
    virtual void slotDumpArrived (int /*slot*/, const juce::String& /*presetName*/) {}

    // A slot dump arrived for a slot that holds a change not yet sent to the
    // instrument: its file was kept and the dump dropped.
    virtual void slotDumpKeptAside (int /*slot*/) {}

    // A slot dump was written into its slot file and loaded as the sound.
    virtual void slotDumpLoaded (int /*slot*/, const juce::File& /*slotFile*/) {}

    // The instrument changed to a program (a program change from it, or from
    // the host).
    virtual void programChanged (int /*program*/) {}

    // The instrument reported its globals, with its current program, while
    // the header's selector showed this folder.
    virtual void globalsReceived (int /*program*/, const juce::File& /*selectorFolder*/) {}

    // A transfer from the instrument was cancelled.
    virtual void transferCancelled() {}

    // Message thread: the MIDI device poll found new ports and opened the
    // saved ones (or not).
    virtual void midiPortsReopened (bool /*inputOpened*/, bool /*outputOpened*/) {}

    // The instance lost the active place, or waits for the instrument
    // another editor has.
    virtual void instanceDeactivated() {}

    // The instance took the active place again (its editor was shown again
    // while the place was free, or the instrument it waited for became free).
    virtual void instanceActivated() {}

    // Any thread: the instance that held the active place let go of it
    // (closed, or made inactive by a restored state) while this instance
    // was inactive; or, from the message thread, the place's holder may
    // show no editor while this inactive instance's editor shows.
    virtual void activePlaceFreed() {}

    // Message thread: whether this listener is an editor the user sees now
    // (not hidden by the host).
    virtual bool isShownToUser() { return false; }
};
