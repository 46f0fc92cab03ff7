// The conversation with the preset-sharing service: one multipart POST of
// "upload.php" per staged file (form field "userfile", type text/plain),
// then, when at least one file arrived and nobody asked to stop, one GET of
// "sendEmail.php" naming the uploaded files. Every request has a connection
// and a stall time-out. Any thread may ask it to stop; the request in flight
// is then aborted.
#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>

class PresetUploader
{
public:
    struct Mail
    {
        juce::String subject, body, senderEmail, recipientEmail;
    };

    struct Outcome
    {
        juce::StringArray uploaded, failed;   // staged file names
        bool cancelled = false;
        bool mailRequested = false, mailSent = false;

        // The stop came while the mail request was under way: the service
        // may have sent the mail or not.
        bool mailInterrupted = false;
    };

    PresetUploader (const juce::URL& serviceBase, const juce::StringArray& stagedPaths, const Mail& mail);

    // Uploads every staged file (deleting each after its upload), then asks
    // for the mail. Reports the progress 0..1 after each file.
    Outcome run (std::function<void (double)> progress = {});

    // Thread-safe: no further request starts, and the one in flight ends.
    void requestStop();
    bool stopRequested() const noexcept   { return stop; }

    // The address of the mail request for the given uploaded file names.
    static juce::URL makeMailRequest (const juce::URL& serviceBase, const juce::StringArray& fileNames, const Mail& mail);

    // Every request gives up when the connection is not made within this
    // time, or when, once made, no data moves for this long (a service that
    // accepts and never answers): a preset file and the service's short
    // answers take far less on any working line, and the user is not kept
    // waiting behind the progress window for longer than this per request.
    static constexpr int requestTimeoutMs = 10000;
    static constexpr int mailTimeoutMs = requestTimeoutMs;

private:
    // True when the whole answer arrived with status 200. interrupted is set
    // when a stop cut the request short after it had started.
    bool sendRequest (juce::WebInputStream& stream, juce::String& reply, bool& interrupted);

    const juce::URL base;
    const juce::StringArray staged;
    const Mail mail;

    std::atomic<bool> stop { false };
    juce::CriticalSection requestLock;
    juce::WebInputStream* requestInFlight = nullptr;
};
