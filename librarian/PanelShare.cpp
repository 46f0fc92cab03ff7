/*
 * Runs the share form: it reads a sender, a recipient, a subject and a message, copies the chosen
 * preset files into a private temporary folder, hands the copies to a PresetUploader on a
 * background thread and reports which presets the mail carried. The fields are filled only once,
 * on the first show or SEND, from the defaults and then from the stored preferences, and each SEND
 * writes them back. The sending flag allows one upload at a time. Its end arrives in
 * uploadsFinished through a callback guarded by a SafePointer; that method deletes the copies and
 * leaves in filesToShare only the presets not yet shared. Message boxes go to the form's own
 * Dialogs or to those of the enclosing PanelLibrarian page.
 */
#include "PanelShare.h"
#include "PluginProcessor.h"
#include "PanelLibrarian.h"
#include "SafeFile.h"
#include <sys/stat.h>

using namespace juce;

namespace
{
    const char* const validationTitle = "Please correct the following error/s:";
    const char* const senderError = "Sender's email address is missing or is not valid.";
    const char* const recipientError = "Recipient's email address is missing or is not valid.";
    const char* const connectionError = "Failed to share presets. Please check your Internet connection and try again.";

    struct FieldKey { const char* key; const char* fallback; };
}

PanelShare::PanelShare (PluginAudioProcessor* p)
    : processor (p)
{
    // Each label is a white, 15-point, left-aligned, non-editable child made visible here; the
    // caller gets ownership.
    auto makeLabel = [this] (const String& text)
    {
        auto label = std::make_unique<Label> (String(), text);
        label->setFont (Font (15.0f, Font::plain).withTypefaceStyle ("Regular"));
        label->setJustificationType (Justification::centredLeft);
        label->setEditable (false, false, false);
        label->setColour (Label::textColourId, Colours::white);
        addAndMakeVisible (*label);
        return label;
    };

    messageLabel = makeLabel ("Message:");
    subjectLabel = makeLabel ("Subject:");
    recipientLabel = makeLabel ("Recipient's email:");
    senderLabel = makeLabel ("Your email:");

    // The multiLine argument also decides the Return key, so in the single-line fields Return
    // never adds a line break.
    auto makeField = [this] (bool multiLine)
    {
        auto field = std::make_unique<TextEditor>();
        field->setMultiLine (multiLine);
        field->setReturnKeyStartsNewLine (multiLine);
        field->setReadOnly (false);
        field->setScrollbarsShown (true);
        field->setCaretVisible (true);
        field->setPopupMenuEnabled (true);
        field->setColour (TextEditor::textColourId, Colours::black);
        addAndMakeVisible (*field);
        return field;
    };

    senderEmail = makeField (false);
    recipientEmail = makeField (false);
    subjectEditor = makeField (false);
    messageEditor = makeField (true);

    // The label starts empty and showFilesToShare fills it; top-left alignment makes the list grow
    // downward, and a minimum scale of 1.0 keeps long names from being squeezed.
    filesLabel = makeLabel ({});
    filesLabel->setJustificationType (Justification::topLeft);
    filesLabel->setMinimumHorizontalScale (1.0f);

    sendButton = std::make_unique<TextButton> ("SEND");
    sendButton->addListener (this);
    addAndMakeVisible (*sendButton);

    // The upload starter is a replaceable member; this default one gives the job and the finished
    // callback to a new UploadSysexThread and starts it.
    launchUploads = [this] (std::shared_ptr<PresetUploader> job, FinishedCallback finished)
    {
        uploadThread = std::make_unique<UploadSysexThread> (std::move (job), std::move (finished));
        uploadThread->launchThread (Thread::Priority::normal);
    };

    // A message about one of the form's settings (one too long to be saved)
    // names it as the user sees it here.
    if (processor != nullptr && processor->preferences != nullptr)
    {
        // These keys are the same preference keys that fillFields reads and send writes.
        const std::pair<const char*, Label*> shown[] = { { "shareSenderEmail", senderLabel.get() },
                                                         { "shareReceiverEmail", recipientLabel.get() },
                                                         { "shareSubject", subjectLabel.get() },
                                                         { "shareBody", messageLabel.get() } };
        for (auto& [key, label] : shown)
            processor->preferences->setShownName (key, "\"" + label->getText() + "\" in the SHARE PRESETS form");
    }

    // Keyboard focus lets keyPressed receive Escape.
    setWantsKeyboardFocus (true);
    setSize (800, 400);
}

// The fields get their texts when the form is first shown or read: laying
// out the message's text measures every letter of it, which the first open of
// the editor need not wait for.
void PanelShare::fillFields()
{
    // This runs only once, so later calls keep whatever the user has typed.
    if (fieldsFilled)
        return;

    fieldsFilled = true;
    // The defaults go in first, and only non-empty stored values replace them; an empty stored
    // subject leaves defaultSubject in place.
    subjectEditor->setText (defaultSubject, false);
    messageEditor->setText (defaultBody, false);

    if (processor != nullptr && processor->preferences != nullptr)
    {
        auto& prefs = *processor->preferences;
        const std::pair<TextEditor*, const char*> fields[] = { { senderEmail.get(), "shareSenderEmail" },
                                                               { recipientEmail.get(), "shareReceiverEmail" },
                                                               { subjectEditor.get(), "shareSubject" },
                                                               { messageEditor.get(), "shareBody" } };
        for (auto& [field, key] : fields)
            if (prefs.getValue (key).isNotEmpty())
                field->setText (prefs.getValue (key), false);
    }
}

PanelShare::~PanelShare()
{
    // A running upload is asked to stop before its thread object is released.
    if (uploader != nullptr)
        uploader->requestStop();

    uploadThread.reset();
    // The staged copies are deleted together with the form.
    removeStagingFolder();
}

Dialogs& PanelShare::getDialogs()
{
    // Without Dialogs of its own, the form must sit inside a PanelLibrarian; the jassert catches a
    // form placed anywhere else.
    if (dialogs != nullptr)
        return *dialogs;

    auto* page = findParentComponentOfClass<PanelLibrarian>();
    jassert (page != nullptr);
    return page->getDialogs();
}

void PanelShare::showMessage (const String& title, const String& text)
{
    getDialogs().showMessage (MessageBoxOptions().withIconType (MessageBoxIconType::WarningIcon)
                                                 .withTitle (title).withMessage (text).withButton ("OK"),
                              nullptr);
}

void PanelShare::paint (Graphics& g)
{
    // The alpha of 0xc0 darkens the page behind the form without hiding it.
    g.fillAll (Colour (0xc0000000));
}

void PanelShare::resized()
{
    // Each layout value is a fraction of the form's size. At 800 by 400, senderEmail starts at x =
    // 0.1966 * 800 ≈ 157 and is 0.2841 * 800 ≈ 227 wide.
    const float w = (float) getWidth(), h = (float) getHeight();
    auto place = [w, h] (Component& c, float x, float y, float cw, float ch)
    {
        c.setBounds (roundToInt (x * w), roundToInt (y * h), roundToInt (cw * w), roundToInt (ch * h));
    };

    place (*senderLabel,    0.0466f, 0.1691f, 0.1341f, 0.0607f);
    place (*recipientLabel, 0.0466f, 0.2298f, 0.1432f, 0.0607f);
    place (*subjectLabel,   0.0466f, 0.2904f, 0.1432f, 0.0607f);
    place (*messageLabel,   0.0466f, 0.3474f, 0.1432f, 0.0607f);
    place (*senderEmail,    0.1966f, 0.1857f, 0.2841f, 0.0404f);
    place (*recipientEmail, 0.1966f, 0.2445f, 0.2841f, 0.0404f);
    place (*subjectEditor,  0.1966f, 0.3052f, 0.2841f, 0.0404f);
    place (*messageEditor,  0.1966f, 0.3658f, 0.5034f, 0.3143f);
    place (*sendButton,     0.1966f, 0.7353f, 0.0932f, 0.0404f);
    place (*filesLabel,     0.7200f, 0.1857f, 0.2400f, 0.4944f);
}

void PanelShare::visibilityChanged()
{
    // Only becoming visible refreshes the fields and the list; hiding does nothing here.
    if (isVisible())
    {
        fillFields();
        showFilesToShare();
    }
}

void PanelShare::showFilesToShare()
{
    // The list is capped. With 15 files it shows "Presets to share (15):", then 12 names, then
    // "... and 3 more".
    constexpr int maxNamesShown = 12;
    String text ("Presets to share (" + String (filesToShare.size()) + "):");

    for (int i = 0; i < filesToShare.size() && i < maxNamesShown; ++i)
        text << "\n" << filesToShare.getReference (i).getFileNameWithoutExtension();

    if (filesToShare.size() > maxNamesShown)
        text << "\n... and " << (filesToShare.size() - maxNamesShown) << " more";

    filesLabel->setText (text, dontSendNotification);
}

void PanelShare::mouseDown (const MouseEvent& e)
{
    // Only a click on the form's own backdrop closes it, because clicks on its children have those
    // children as eventComponent.
    if (e.eventComponent == this)
        setVisible (false);
}

bool PanelShare::keyPressed (const KeyPress& key)
{
    // Any key other than Escape returns false, so it passes on to other components.
    if (key == KeyPress::escapeKey)
    {
        setVisible (false);
        return true;
    }

    return false;
}

void PanelShare::buttonClicked (Button* b)
{
    if (b == sendButton.get())
        send();
}

String PanelShare::validate (const String& sender, const String& recipient)
{
    // Both addresses are checked for emptiness before either format is checked, and only the first
    // problem found is returned.
    if (sender.isEmpty())                          return senderError;
    if (recipient.isEmpty())                       return recipientError;
    if (! URL::isProbablyAnEmailAddress (sender))    return senderError;
    if (! URL::isProbablyAnEmailAddress (recipient)) return recipientError;
    return {};
}

String PanelShare::makeStagedName (const File& preset, int number)
{
    String name;

    // Spaces and dots become underscores, and every other character except ASCII letters, digits
    // and underscores is dropped, so "My Pad.v2" gives "My_Pad_v2".
    for (auto c : preset.getFileNameWithoutExtension().replaceCharacters (" .", "__"))
        if ((c >= (juce_wchar) 'a' && c <= (juce_wchar) 'z') || (c >= (juce_wchar) 'A' && c <= (juce_wchar) 'Z') || (c >= (juce_wchar) '0' && c <= (juce_wchar) '9') || c == '_')
            name << String::charToString (c);

    name = File::createLegalFileName (name);

    // A name that starts with a digit gets a prefix: "8 Bit" becomes "Dulox_8_Bit", and then the
    // number and the original extension are added.
    if (name[0] >= (juce_wchar) '0' && name[0] <= (juce_wchar) '9')
        name = "Dulox_" + name;

    return name + "_" + String (number) + preset.getFileExtension();
}

URL PanelShare::getServiceAddress() const
{
    String address;

    if (processor != nullptr && processor->preferences != nullptr)
        address = processor->preferences->getValue (serviceAddressKey);

    // A non-empty address stored in the preferences takes the place of the default address.
    return URL (address.isNotEmpty() ? address : String (defaultServiceAddress));
}

void PanelShare::removeStagingFolder()
{
    // The folder is deleted only if one was made, and it is then forgotten, so a second call does
    // nothing.
    if (stagingFolder != File())
        stagingFolder.deleteRecursively();

    stagingFolder = File();
}

void PanelShare::send()
{
    // A SEND pressed while an upload is running is ignored.
    if (sending)
        return;

    // Filling the fields first means a SEND made before the form was ever shown uses the stored
    // values, not empty fields.
    fillFields();
    const auto error = validate (senderEmail->getText(), recipientEmail->getText());

    if (error.isNotEmpty())
    {
        showMessage (validationTitle, error);
        return;
    }

    // With nothing to share, SEND silently does nothing once validation has passed.
    if (filesToShare.isEmpty())
        return;

    // The fields are saved before staging, so they are kept even if staging or the upload fails.
    if (processor != nullptr && processor->preferences != nullptr)
    {
        auto& prefs = *processor->preferences;
        prefs.setValue ("shareSenderEmail", senderEmail->getText());
        prefs.setValue ("shareReceiverEmail", recipientEmail->getText());
        prefs.setValue ("shareSubject", subjectEditor->getText());
        prefs.setValue ("shareBody", messageEditor->getText());
        prefs.saveIfNeeded();
    }

    // The copies wait for their upload in a folder only this user can read,
    // under a name nobody can guess.
    removeStagingFolder();
    stagingFolder = File::getSpecialLocation (File::tempDirectory)
                        .getChildFile ("dulox-share-" + Uuid().toString());

    // When the folder cannot be made it is forgotten, so removeStagingFolder never deletes a path
    // this form did not create.
    if (! stagingFolder.createDirectory())
    {
        showMessage ("Error", "Could not prepare the presets for sharing in " + stagingFolder.getParentDirectory().getFullPathName() + ".");
        stagingFolder = File();
        return;
    }

    ::chmod (stagingFolder.getFullPathName().toRawUTF8(), 0700);

    Random random;
    StringArray staged;
    // filesBeingSent and stagedNames are filled in the same order, because uploadsFinished pairs
    // them by index.
    filesBeingSent = filesToShare;
    stagedNames.clear();
    showFilesToShare();

    for (auto& file : filesToShare)
    {
        const int seconds = Time::getCurrentTime().getSeconds();
        // The number is below 16384 minus the current second (0 to 59), so the bound stays
        // positive; at second 30 it lies in 0 to 16353. The loop below draws again when the name
        // is already taken.
        auto target = stagingFolder.getChildFile (makeStagedName (file, random.nextInt (16384 - seconds)));

        while (target.exists())
            target = stagingFolder.getChildFile (makeStagedName (file, random.nextInt (16384 - seconds)));

        // A copy that did not arrive whole (a full disk can leave an empty
        // one) is never uploaded: nothing goes, and the user is told why.
        if (auto copied = SafeFile::copy (file, target); copied.failed())
        {
            removeStagingFolder();
            filesBeingSent.clear();
            stagedNames.clear();
            showMessage ("Error", "Could not prepare the presets for sharing: \"" + file.getFileNameWithoutExtension()
                                  + "\" could not be copied to " + target.getParentDirectory().getParentDirectory().getFullPathName()
                                  + " (" + copied.getErrorMessage() + ").\n\nNothing was sent.");
            return;
        }

        // The uploader gets full paths, while stagedNames keeps the bare file names that the
        // outcome reports as uploaded.
        staged.add (target.getFullPathName());
        stagedNames.add (target.getFileName());
    }

    const PresetUploader::Mail mail { subjectEditor->getText(), messageEditor->getText(),
                                      senderEmail->getText(), recipientEmail->getText() };

    // The uploader is kept in a member so the destructor can ask it to stop.
    uploader = std::make_shared<PresetUploader> (getServiceAddress(), staged, mail);
    sending = true;
    // If the form is deleted before the upload ends, the callback does nothing.
    SafePointer<PanelShare> safeThis (this);
    launchUploads (uploader, [safeThis] (const PresetUploader::Outcome& o)
    {
        if (safeThis != nullptr)
            safeThis->uploadsFinished (o);
    });
}

void PanelShare::uploadsFinished (const PresetUploader::Outcome& outcome)
{
    // The flag is cleared first, so SEND works again after every kind of outcome.
    sending = false;
    removeStagingFolder();

    // Which presets the mail carried, and which it did not.
    Array<File> shared, notShared;

    for (int i = 0; i < filesBeingSent.size(); ++i)
    {
        // A preset counts as shared only when its copy was uploaded and the mail went; if every
        // copy uploaded but the mail failed, all of them fall into notShared.
        const bool uploaded = outcome.uploaded.contains (stagedNames[i]);
        (outcome.mailSent && uploaded ? shared : notShared).add (filesBeingSent.getReference (i));
    }

    auto names = [] (const Array<File>& files)
    {
        StringArray list;

        for (auto& f : files)
            list.add (f.getFileNameWithoutExtension());

        return list.joinIntoString (", ");
    };

    const auto recipient = recipientEmail->getText();

    // What went is never sent again: a further SEND offers only the rest.
    if (! shared.isEmpty())
    {
        // When nothing went, the list stays as it was.
        filesToShare = notShared;
        showFilesToShare();
    }

    // Cancellation has three results: the mail had already gone, the mail's fate is unknown
    // because the request was interrupted, or no mail was sent.
    if (outcome.cancelled)
    {
        String text ("Sharing was cancelled. ");

        if (outcome.mailSent)
            text << "The mail had already been sent to " << recipient << " with: " << names (shared) << ".";
        else if (outcome.mailInterrupted)
            text << "It was cancelled while the service was being asked to send the mail: the mail may have been sent to "
                 << recipient << " or not.";
        else
            text << "No mail was sent.";

        showMessage ("Sharing cancelled", text);
        return;
    }

    // When every preset was shared, the form closes without a message.
    if (notShared.isEmpty())
    {
        setVisible (false);
        return;
    }

    // When nothing was shared, the connection error lists every preset.
    if (shared.isEmpty())
    {
        showMessage ("Error", String (connectionError) + "\n\nNot shared: " + names (notShared) + ".");
        return;
    }

    // For a partial result, filesToShare now holds only the failed presets, so the next SEND
    // retries just those.
    showMessage ("Error", "These presets were shared: " + names (shared) + ".\n"
                          "These presets were not shared: " + names (notShared) + ".\n\n"
                          "Press SEND to send these again.");
}
