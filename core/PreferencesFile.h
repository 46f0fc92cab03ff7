// The preferences file of the processor: the framework's properties file,
// telling its owner of every change on the thread that made it, so values
// read on the audio thread can be kept where that thread takes no lock.
//
// The file is read by the editor's own bounded XML reader, never by the
// framework's parser: the framework is handed the values only. A value that
// holds XML is kept as the editor writes that XML out again, because the
// framework parses every such value again when it saves.
//
// A file that cannot be read (damaged, empty, a folder in its place, or a
// value holding XML that cannot be read) is put aside as
// "<name> (damaged).prefs" before anything is written, and the editor goes
// on with defaults. That, and every change that cannot be saved
// (a full disk, a folder that cannot be written), becomes a problem the
// user is told of once: whoever shows messages listens to `problemsChanged`
// and takes the problems. Each problem is also written to the log.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <functional>

class PreferencesFile : public juce::PropertiesFile,
                        private juce::AsyncUpdater
{
public:
    PreferencesFile (const juce::File& fileToUse, const Options& optionsToUse, std::function<void()> changed);
    ~PreferencesFile() override;

    // Adds a problem for the user. With `coversSaving`, later failures to
    // save are not reported separately (the problem already says so).
    void addProblem (const juce::String& text, bool coversSaving = false);

    // The problems not yet shown; each is given out once.
    juce::StringArray takeProblems();

    // Tells its listeners (on the message thread) that a problem was added.
    juce::ChangeBroadcaster problemsChanged;

    // What the file may hold.
    static constexpr juce::int64 maxFileSize = 1024 * 1024;
    static constexpr int maxFileDepth = 16;

    // A value holding XML, as it is kept: the tree written out again.
    static juce::String writeValue (const juce::XmlElement& tree);

protected:
    void propertyChanged() override;

private:
    struct Loaded
    {
        juce::StringPairArray values;
        juce::String problem;   // for the user, when the file could not be read
    };

    // Reads the file; one that cannot be read is put aside.
    static Loaded load (const juce::File& file, bool ignoreCaseOfKeys);
    static juce::String read (const juce::File& file, juce::StringPairArray& values);
    static juce::String setAside (const juce::File& file, const juce::String& reason);

    PreferencesFile (const juce::File&, const Options&, std::function<void()>, Loaded);
    void handleAsyncUpdate() override;
    juce::String describeSaveFailure() const;

    std::function<void()> onChange;
    juce::CriticalSection problemLock;
    juce::StringArray problems;
    bool saveFailing = false;
    bool savingCovered = false;
};
