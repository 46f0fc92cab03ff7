// The preferences file of the processor: the framework's properties file,
// telling its owner of every change on the thread that made it, so values
// read on the audio thread can be kept where that thread takes no lock.
//
// The file keeps the framework's form (<PROPERTIES> holding a
// <VALUE name="..." val="..."/> for each value), but the editor reads and
// writes it itself: the framework's parser never sees it nor any value in
// it. The framework's save tries every value as XML (a text with "<?...?>"
// inside an element keeps its parser busy for good) and writes one that
// parses as an element of its own. Here every value is written as the text
// it is, in "val"; a character XML does not allow (a control character
// pasted into a text) is written as the framework always wrote it, as a
// character reference, which the editor's reader reads back. A file an
// earlier version wrote is read with every value: one kept as an element
// is read as that element written out again on one line, the text the
// framework's reader gave.
//
// The framework's own save and reload are out of reach: this class alone
// decides what is written, so it is not a PropertiesFile to its users.
//
// A file that cannot be read (damaged, empty, a folder in its place) is put
// aside as "<name> (damaged).prefs" before anything is written, and the
// editor goes on with defaults. That, and every change that cannot be saved
// (a full disk, a folder that cannot be written), becomes a problem the
// user is told of once: whoever shows messages listens to `problemsChanged`
// and takes the problems. Each problem is also written to the log.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <functional>

class PreferencesFile : private juce::PropertiesFile,
                        private juce::AsyncUpdater
{
public:
    PreferencesFile (const juce::File& fileToUse, const juce::PropertiesFile::Options& optionsToUse, std::function<void()> changed);
    ~PreferencesFile() override;

    using juce::PropertySet::getValue;
    using juce::PropertySet::getIntValue;
    using juce::PropertySet::getBoolValue;
    using juce::PropertySet::getDoubleValue;
    using juce::PropertySet::setValue;
    using juce::PropertySet::removeValue;
    using juce::PropertySet::containsKey;
    using juce::PropertySet::getAllProperties;
    using juce::PropertySet::getLock;
    using juce::PropertiesFile::getFile;

    // Writes every value to the file, replacing it whole (a write cut short
    // or failing leaves the file as it was); through a symbolic link the
    // file it leads to is written. False when it could not be written, or
    // when the file would be larger than it may be (the reader would refuse
    // it); the values stay to be saved.
    bool save();

    // Saves when a value changed since the last save.
    bool saveIfNeeded();
    bool needsToBeSaved() const;

    // Adds a problem for the user. With `coversSaving`, later failures to
    // save are not reported separately (the problem already says so).
    void addProblem (const juce::String& text, bool coversSaving = false);

    // The problems not yet shown; each is given out once.
    juce::StringArray takeProblems();

    // Tells its listeners (on the message thread) that a problem was added.
    juce::ChangeBroadcaster problemsChanged;

    // How the user knows the setting of that key, where a form shows it
    // (its label and the form's name), for messages about it; a key that
    // was given none is named as it is.
    void setShownName (const juce::String& key, const juce::String& shownName);

    // What the file may hold.
    static constexpr juce::int64 maxFileSize = 1024 * 1024;
    static constexpr int maxFileDepth = 16;

    // A value an earlier version kept as an element, as it is read: the
    // element written out on one line, as the framework's reader gave it.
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

    PreferencesFile (const juce::File&, const juce::PropertiesFile::Options&, std::function<void()>, Loaded);
    static juce::PropertiesFile::Options withoutFrameworkSaving (juce::PropertiesFile::Options);
    void handleAsyncUpdate() override;
    bool save (juce::String& whyNot);   // whyNot: the reason for the user, when known
    juce::String describeTooLarge (const juce::StringPairArray& values) const;
    juce::String describeSaveFailure() const;

    const juce::PropertiesFile::Options options;
    std::function<void()> onChange;
    juce::CriticalSection problemLock;
    juce::StringArray problems;
    juce::StringPairArray shownNames;   // guarded by getLock()
    bool saveFailing = false;
    bool savingCovered = false;
};
