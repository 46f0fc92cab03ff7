/*
 * Uploads the staged preset files one by one and then asks the service to mail the names of those
 * that arrived, gathering the results in an Outcome. run drives the loop and deletes each staged
 * file once its turn is over. sendRequest registers each stream under requestLock as the request
 * in flight, so requestStop, called from any thread, can set stop and cancel that stream. The stop
 * flag is read again before each request starts and once it ends.
 */
#include "PresetUploader.h"

using namespace juce;

PresetUploader::PresetUploader (const URL& serviceBase, const StringArray& stagedPaths, const Mail& m)
    : base (serviceBase), staged (stagedPaths), mail (m)
{
}

void PresetUploader::requestStop()
{
    const ScopedLock sl (requestLock);
    stop = true;

    if (requestInFlight != nullptr)
        requestInFlight->cancel();
}

bool PresetUploader::sendRequest (WebInputStream& stream, String& reply, bool& interrupted)
{
    interrupted = false;

    {
        const ScopedLock sl (requestLock);

        // A stop that came before the stream was registered means it is never connected; one that
        // comes after finds it in requestInFlight and cancels it.
        if (stop)
            return false;

        requestInFlight = &stream;
    }

    stream.withConnectionTimeout (requestTimeoutMs);
    const bool connected = stream.connect (nullptr);

    if (connected)
        reply = stream.readEntireStreamAsString();

    // A complete answer counts even when a stop came just after it.
    const bool complete = connected && stream.getStatusCode() == 200 && ! stream.isError() && stream.isExhausted();

    const ScopedLock sl (requestLock);
    requestInFlight = nullptr;
    // interrupted is set only when a stop is pending and the answer is incomplete, so a request
    // that failed on its own reports no interruption.
    interrupted = stop && ! complete;

    return complete;
}

PresetUploader::Outcome PresetUploader::run (std::function<void (double)> progress)
{
    Outcome outcome;
    const int n = staged.size();

    for (int i = 0; i < n && ! stop; ++i)
    {
        const File file (staged[i]);
        String reply;
        bool ok = false, interrupted = false;

        if (file.existsAsFile())
        {
            // The second argument makes the upload a POST; the mail request below passes false and
            // is a GET with its data in the address.
            WebInputStream stream (base.getChildURL ("upload.php").withFileToUpload ("userfile", file, "text/plain"), true);
            ok = sendRequest (stream, reply, interrupted) && reply.contains ("uploadSucceed");
        }

        // The staged file goes whether its upload succeeded, failed or the file was already
        // missing, and its name lands in exactly one of uploaded or failed.
        file.deleteFile();
        (ok ? outcome.uploaded : outcome.failed).add (file.getFileName());

        if (progress != nullptr)
            progress ((double) (i + 1) / (double) n);
    }

    // No mail is asked for after a stop or when nothing arrived; mailRequested stays false in both
    // cases.
    if (stop || outcome.uploaded.isEmpty())
    {
        outcome.cancelled = stop;
        return outcome;
    }

    outcome.mailRequested = true;
    WebInputStream stream (makeMailRequest (base, outcome.uploaded, mail), false);
    String reply;
    outcome.mailSent = sendRequest (stream, reply, outcome.mailInterrupted);
    outcome.cancelled = stop;
    return outcome;
}

URL PresetUploader::makeMailRequest (const URL& serviceBase, const StringArray& fileNames, const Mail& m)
{
    auto url = serviceBase.getChildURL ("sendEmail.php");

    for (auto& name : fileNames)
        url = url.withParameter ("files[]", name);

    if (m.subject.isNotEmpty())
        url = url.withParameter ("Subject", m.subject);

    if (m.body.isNotEmpty())
        url = url.withParameter ("emailBody", m.body);

    return url.withParameter ("userEmail", m.senderEmail)
              .withParameter ("destEmail", m.recipientEmail);
}
