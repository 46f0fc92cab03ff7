// The sharing form of the library page: sender, recipient, subject and
// message, and "SEND", which uploads the chosen presets to the maker's
// sharing service and asks it to mail them to the recipient.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "UploadSysexThread.h"
#include "Dialogs.h"
#include <functional>

class PluginAudioProcessor;

class PanelShare : public juce::Component,
                   public juce::Button::Listener
{
public:
    explicit PanelShare (PluginAudioProcessor* processor);
    ~PanelShare() override;

    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

    // The first failed check of the two addresses, in the order the user
    // reads the form; empty when both pass.
    static juce::String validate (const juce::String& sender, const juce::String& recipient);

    // The name a staged copy of the preset file takes: letters, digits and
    // "_" only, "Dulox_" in front of a leading digit, then "_", the number
    // and the file's extension.
    static juce::String makeStagedName (const juce::File& preset, int number);

    // The service's base address: the preference "shareServiceAddress", or
    // the maker's service when it is absent or empty.
    juce::URL getServiceAddress() const;

    static constexpr const char* serviceAddressKey = "shareServiceAddress";
    static constexpr const char* defaultServiceAddress = "https://www.orvomusic.com/share/";
    static constexpr const char* defaultSubject = "Check out these new Dulox presets";
    static constexpr const char* defaultBody = "Hi,\n\nI have just created some great new Dulox presets I'd like to share.\n\n"
                                               "You may find them attached to this email.\n\nEnjoy !\n";

    juce::Array<juce::File> filesToShare;

    // Shows the names of filesToShare on the form; called when the form is
    // shown and after every send.
    void showFilesToShare();

    // The page's menus and questions (the library page's, or the one given
    // here).
    Dialogs* dialogs = nullptr;
    Dialogs& getDialogs();

    // How the uploads are run: behind the framework's progress window unless
    // a test runs them another way.
    using FinishedCallback = std::function<void (const PresetUploader::Outcome&)>;
    std::function<void (std::shared_ptr<PresetUploader>, FinishedCallback)> launchUploads;

    juce::TextEditor& getSenderField()      { fillFields(); return *senderEmail; }
    juce::TextEditor& getRecipientField()   { fillFields(); return *recipientEmail; }
    juce::TextEditor& getSubjectField()     { fillFields(); return *subjectEditor; }
    juce::TextEditor& getMessageField()     { fillFields(); return *messageEditor; }
    juce::Button& getSendButton() noexcept           { return *sendButton; }
    PresetUploader* getUploader() noexcept           { return uploader.get(); }
    bool isSending() const noexcept                  { return sending; }
    const juce::File& getStagingFolder() const noexcept { return stagingFolder; }

private:
    void fillFields();
    void showMessage (const juce::String& title, const juce::String& text);
    void send();
    void uploadsFinished (const PresetUploader::Outcome&);
    void removeStagingFolder();

    PluginAudioProcessor* processor;
    std::unique_ptr<juce::Label> messageLabel, subjectLabel, recipientLabel, senderLabel;
    std::unique_ptr<juce::TextEditor> senderEmail, recipientEmail, subjectEditor, messageEditor;
    std::unique_ptr<juce::TextButton> sendButton;
    std::unique_ptr<juce::Label> filesLabel;

    // The files of the send under way, and the staged name of each.
    juce::Array<juce::File> filesBeingSent;
    juce::StringArray stagedNames;

    std::unique_ptr<UploadSysexThread> uploadThread;
    std::shared_ptr<PresetUploader> uploader;
    bool sending = false;
    bool fieldsFilled = false;
    juce::File stagingFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanelShare)
};
