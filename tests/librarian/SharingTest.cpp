#include "DisplayPresence.h"
#include <gtest/gtest.h>
#include "PanelShare.h"
#include "ProcessorFixture.h"
#include "ShareServiceProcess.h"
#include "LoopbackHttpServer.h"
#include <dlfcn.h>
#include "LibraryTestFiles.h"
#include "../ScriptedDialogs.h"
#include "../SmallDisk.h"
#include "ChildRun.h"
#include "DataPaths.h"
#include "PreferencesFile.h"

using namespace juce;

// Each case checks that the sender's address is checked before the recipient's, so when both are
// bad only the sender's message comes back. For example, "a@host" fails as sender even with a good
// recipient, while "b@hostorg" with a good sender gives the recipient's message. An empty result
// means both addresses pass.
TEST (ShareForm, ChecksTheAddressesInReadingOrder)
{
    // The exact texts validate returns are compared verbatim, so any change of wording in
    // PanelShare breaks this test.
    const String sender ("Sender's email address is missing or is not valid.");
    const String recipient ("Recipient's email address is missing or is not valid.");
    // expected is a String so that the passing case can give {}, an empty text.
    struct Case { const char* from; const char* to; String expected; };
    const Case cases[] = {
        { "",            "",            sender },
        { "",            "b@host.org",  sender },
        { "a@host.org",  "",            recipient },
        { "a@host",      "b@host.org",  sender },
        { "a@host.org.", "b@host.org",  sender },
        { "@host.org",   "b@host.org",  sender },
        { "a@host.org",  "b@hostorg",   recipient },
        { "a@host.org",  "b@host.org",  {} },
    };

    // The streamed pair names the failing case in the test output.
    for (auto& c : cases)
        EXPECT_EQ (PanelShare::validate (c.from, c.to), c.expected) << c.from << " / " << c.to;
}

TEST (ShareForm, StagedNamesKeepOnlyLettersDigitsAndUnderscores)
{
    struct Case { const char* file; const char* expected; };
    const Case cases[] = {
        { "Warm Pad.syx",       "Warm_Pad_77.syx" },
        { "808 Kick.syx",       "Dulox_808_Kick_77.syx" },
        { "Lead.v2 (old).SYX",  "Lead_v2_old_77.SYX" },
        { "\xc3\xa9\xc3\xa9.syx", "_77.syx" },
        { "x\"y:z*.syx",        "xyz_77.syx" },
    };

    // The file under "/x" only gives makeStagedName a name and is never created. The 77 passed in
    // is the number each expected name ends with, after an underscore.
    for (auto& c : cases)
        EXPECT_EQ (PanelShare::makeStagedName (File ("/x").getChildFile (String::fromUTF8 (c.file)), 77), c.expected) << c.file;
}

// Builds the request without any server, so port 1 is never contacted.
TEST (ShareForm, TheMailRequestListsItsParametersInOrderAndLeavesOutEmptyTexts)
{
    const URL base ("http://127.0.0.1:1/svc/");
    // The second list is subject, body, sender and recipient, in the order the expected parameter
    // names show.
    const auto full = PresetUploader::makeMailRequest (base, { "A_1.syx", "B_2.syx" }, { "Subj", "Body", "a@b.cd", "e@f.gh" });
    // Each staged file becomes its own "files[]" parameter, in list order, ahead of the texts.
    EXPECT_EQ (full.getParameterNames(), (StringArray { "files[]", "files[]", "Subject", "emailBody", "userEmail", "destEmail" }));
    EXPECT_EQ (full.getParameterValues(), (StringArray { "A_1.syx", "B_2.syx", "Subj", "Body", "a@b.cd", "e@f.gh" }));
    // toString (false) leaves out the parameters, so this checks only that sendEmail.php is
    // appended to the base path.
    EXPECT_EQ (full.toString (false), "http://127.0.0.1:1/svc/sendEmail.php");

    // With subject and body empty, those two parameters are left out rather than sent empty, while
    // both addresses stay.
    const auto bare = PresetUploader::makeMailRequest (base, { "A_1.syx" }, { "", "", "a@b.cd", "e@f.gh" });
    EXPECT_EQ (bare.getParameterNames(), (StringArray { "files[]", "userEmail", "destEmail" }));
}

struct SharingTest : ProcessorFixture
{
    void SetUp() override
    {
        // The service member was already started before SetUp ran, because members are built
        // before the fixture's SetUp is called.
        ProcessorFixture::SetUp();
        // This stops SetUp if the service never wrote its port, so no test runs against port 0.
        ASSERT_TRUE (service.isRunning());
        // The form takes the service address from preferences, so the address is stored before the
        // form is made.
        processor->preferences->setValue (PanelShare::serviceAddressKey, service.getAddress());

        // The uploads run on a thread of their own and report back on the message thread, as they
        // would behind the progress window.
        form = std::make_unique<PanelShare> (processor.get());
        form->setVisible (true);
        // Message boxes go to ScriptedDialogs, which records them instead of showing them;
        // takeMessages reads and answers them later.
        form->dialogs = &dialogs;
        // The work runs on a thread of its own, as behind the progress
        // window, and reports back on the message thread.
        form->launchUploads = [] (std::shared_ptr<PresetUploader> job, PanelShare::FinishedCallback finished)
        {
            // job and finished are captured by copy, so the shared_ptr keeps the uploader alive
            // until run returns.
            Thread::launch ([job, finished]
            {
                const auto outcome = job->run();
                // The outcome is passed by value to the message thread, where finished updates the
                // form. It only runs while pumpUntil turns the message loop.
                MessageManager::callAsync ([finished, outcome] { finished (outcome); });
            });
        };

        // This must come after the launcher above is set, because it wraps whatever launcher is in
        // place at that moment.
        countLaunches();
        // Both addresses are valid, so validation passes unless a test changes them.
        form->getSenderField().setText ("me@example.org");
        form->getRecipientField().setText ("you@example.org");
        // Each test gets an empty folder for the presets it writes.
        folder = LibraryTestFiles::freshFolder ("share");
    }

    // Counts the sends that started: a quick send can start and end within
    // one turn of the message loop, unseen by a look at isSending().
    void countLaunches()
    {
        // The current launcher is copied first, so the wrapper calls it and not itself.
        auto launch = form->launchUploads;
        form->launchUploads = [this, launch] (std::shared_ptr<PresetUploader> job, PanelShare::FinishedCallback finished)
        {
            // The launch is counted before it is handed on, so a send that ends at once is still
            // seen.
            ++launches;
            launch (std::move (job), std::move (finished));
        };
    }

    void TearDown() override
    {
        // The form was made from processor.get(), so it is destroyed before the base fixture tears
        // the processor down.
        form.reset();
        ProcessorFixture::TearDown();
    }

    // Writes a preset file named after name into the test folder. That file name, with ".syx", is
    // what the staged upload name is made from.
    File preset (const String& name) { return LibraryTestFiles::writePreset (folder.getChildFile (name + ".syx"), name); }

    // Presses SEND and waits until the uploads have reported back. The
    // bounds only keep a send that never ends from holding the run: each
    // request of a working send ends within its stall time-out.
    void sendAndWait (std::function<void (PresetUploader&)> whileRunning = {})
    {
        // Compared with the count taken before the click, so a send that has already ended by the
        // first check is still caught.
        const int before = launches;
        form->getSendButton().triggerClick();
        // If validation or staging stops the send, launches never rises and this fails after the
        // bound.
        ASSERT_TRUE (pumpUntil ([this, before] { return launches > before; }, waitBoundMs));

        // whileRunning gets the live uploader, so a test can act in the middle of a send, for
        // example by asking it to stop.
        if (whileRunning)
            whileRunning (*form->getUploader());

        // Given twice the launch bound, in milliseconds. A failed ASSERT here returns only from
        // sendAndWait, and the caller's own checks then fail.
        ASSERT_TRUE (pumpUntil ([this] { return ! form->isSending(); }, 2 * waitBoundMs));
    }

    static constexpr int waitBoundMs = 60000;

    // Keeps the logged requests whose "method" field equals method, in log order.
    static Array<var> only (const Array<var>& requests, const String& method)
    {
        Array<var> result;
        for (auto& r : requests)
            if (r["method"].toString() == method)
                result.add (r);
        return result;
    }

    // The texts of the message boxes shown so far, each answered with OK.
    StringArray takeMessages()
    {
        StringArray texts;

        // The loop ends only because pressing the button takes the front box off dialogs.messages.
        while (! dialogs.messages.empty())
        {
            // This is a reference into the queue, so its texts are copied out before the press
            // removes the entry. The title is kept so a test can tell an "Error" box apart from
            // others.
            const auto& options = dialogs.messages.front().options;
            texts.add (options.getTitle() + ": " + options.getMessage());
            dialogs.pressMessageButton (0);
        }

        return texts;
    }

    // Started by its constructor before SetUp and killed by its destructor after TearDown.
    ShareServiceProcess service;
    ScriptedDialogs dialogs;
    std::unique_ptr<PanelShare> form;
    // This count only rises, and tests compare it with a value taken before the click.
    int launches = 0;
    File folder;
};

// With two presets, a subject and a message, the service must see one POST per preset and then
// exactly one GET, with the GET last.
TEST_F (SharingTest, UploadsEachPresetAsAMultipartFormThenAsksForTheMail)
{
    const auto pad = preset ("Warm Pad"), kick = preset ("808 Kick");
    // filesToShare is set directly, with no other step to fill it.
    form->filesToShare = { pad, kick };
    form->getSubjectField().setText ("Two new ones");
    form->getMessageField().setText ("Enjoy");

    sendAndWait();

    const auto requests = service.getRequests();
    const auto posts = only (requests, "POST"), gets = only (requests, "GET");
    // On failure, the streamed message boxes show why the send stopped.
    ASSERT_EQ (posts.size(), 2) << takeMessages().joinIntoString ("\n");
    ASSERT_EQ (gets.size(), 1) << takeMessages().joinIntoString ("\n");
    // The mail is asked for only after every upload, so its GET is the last request logged.
    EXPECT_EQ (requests.getLast()["method"].toString(), "GET");

    StringArray uploadedNames;
    // Listed in the same order as filesToShare, which is the order the posts are expected in.
    const File sources[] = { pad, kick };

    for (int i = 0; i < 2; ++i)
    {
        auto& post = posts.getReference (i);
        EXPECT_EQ (post["path"].toString(), "/upload.php");
        // The boundary differs per request, so only the prefix is checked.
        EXPECT_TRUE (post["contentType"].toString().startsWith ("multipart/form-data; boundary="));
        // Each upload is one part: the file itself, under the field "userfile".
        ASSERT_EQ (post["parts"].size(), 1);
        auto part = post["parts"][0];
        const auto disposition = part["headers"]["content-disposition"].toString();
        EXPECT_TRUE (disposition.startsWith ("form-data; name=\"userfile\"; filename=\"")) << disposition;
        EXPECT_EQ (part["headers"]["content-type"].toString(), "text/plain");

        MemoryBlock sent;
        sent.loadFromHexString (part["data"].toString());
        MemoryBlock original;
        sources[i].loadFileAsData (original);
        EXPECT_EQ (sent, original);
        // Takes the text between filename=" and the last quote, which is the staged name the mail
        // must list.
        uploadedNames.add (disposition.fromFirstOccurrenceOf ("filename=\"", false, false).upToLastOccurrenceOf ("\"", false, false));
    }

    // Only the prefixes are checked, because the number added by makeStagedName is not fixed here.
    EXPECT_TRUE (uploadedNames[0].startsWith ("Warm_Pad_"));
    EXPECT_TRUE (uploadedNames[1].startsWith ("Dulox_808_Kick_"));

    auto get = gets.getFirst();
    EXPECT_EQ (get["path"].toString(), "/sendEmail.php");
    StringArray keys, values;
    // Each entry is a [name, value] pair, kept in request order.
    for (auto& pair : *get["params"].getArray())
    {
        keys.add (pair[0].toString());
        values.add (pair[1].toString());
    }
    EXPECT_EQ (keys, (StringArray { "files[]", "files[]", "Subject", "emailBody", "userEmail", "destEmail" }));
    // The mail names exactly the staged names the uploads used, followed by the form's texts and
    // addresses.
    EXPECT_EQ (values, (StringArray { uploadedNames[0], uploadedNames[1], "Two new ones", "Enjoy", "me@example.org", "you@example.org" }));

    // A full success shows no message box, hides the form, removes the staging folder and keeps
    // the subject and recipient in preferences.
    EXPECT_TRUE (takeMessages().isEmpty());
    EXPECT_FALSE (form->isVisible());
    EXPECT_FALSE (form->getStagingFolder().exists());
    EXPECT_EQ (processor->preferences->getValue ("shareSubject"), "Two new ones");
    EXPECT_EQ (processor->preferences->getValue ("shareReceiverEmail"), "you@example.org");
}

TEST_F (SharingTest, AFailedUploadIsReportedAndLeftOutOfTheMail)
{
    form->filesToShare = { preset ("Good"), preset ("fail me"), preset ("Other") };
    sendAndWait();

    const auto gets = only (service.getRequests(), "GET");
    ASSERT_EQ (gets.size(), 1) << takeMessages().joinIntoString ("\n");
    StringArray files;
    for (auto& pair : *gets.getFirst()["params"].getArray())
        if (pair[0].toString() == "files[]")
            files.add (pair[1].toString());

    // The refused preset is left out of the mail, and the other two keep their order.
    ASSERT_EQ (files.size(), 2);
    EXPECT_TRUE (files[0].startsWith ("Good_"));
    EXPECT_TRUE (files[1].startsWith ("Other_"));
    const auto messages = takeMessages();
    ASSERT_EQ (messages.size(), 1);
    // One "Error" box reports the failure, and the form stays open for another try.
    EXPECT_TRUE (messages[0].startsWith ("Error: "));
    EXPECT_TRUE (form->isVisible());
    EXPECT_FALSE (form->getStagingFolder().exists());
}

// Checks that requestStop aborts the request in flight, not only the steps that would follow it.
TEST_F (SharingTest, CancelDuringAnUploadSendsNoMailAndCleansUp)
{
    // The stand-in answers the slow upload for ten minutes, fast enough
    // that no stall time-out ends it: only aborting the request in flight
    // ends the send within the minute allowed here, which even a heavily
    // loaded machine needs only a fraction of.
    form->filesToShare = { preset ("slow one"), preset ("Second") };
    // This stays 0 if whileRunning fails before taking the time, which ASSERT_NE then catches.
    uint32 stopped = 0;

    sendAndWait ([this, &stopped] (PresetUploader& uploader)
    {
        // Waits until the service has logged its first request, from the slow upload.
        ASSERT_TRUE (pumpUntil ([this] { return service.getRequests().size() == 1; }, waitBoundMs));
        // The time is taken just before the stop, so the elapsed time below covers only the abort
        // and the wind-down.
        stopped = Time::getMillisecondCounter();
        uploader.requestStop();
    });

    ASSERT_NE (stopped, 0u);
    // The subtraction is unsigned, on millisecond counters; less than 60000 means the ten-minute
    // answer was cut short.
    EXPECT_LT (Time::getMillisecondCounter() - stopped, (uint32) waitBoundMs) << "the request in flight was not aborted";

    const auto requests = service.getRequests();
    EXPECT_EQ (only (requests, "GET").size(), 0);
    // The second preset is never posted, and no mail is asked for.
    EXPECT_EQ (only (requests, "POST").size(), 1);
    const auto messages = takeMessages();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].contains ("No mail was sent")) << messages[0];
    EXPECT_TRUE (form->isVisible());
    // The staging folder is removed after a cancel, as it is after a success.
    EXPECT_FALSE (form->getStagingFolder().exists());
}

// This replaces the address SetUp stored, which the test relies on the form reading when the send
// starts. Nothing is expected to listen on port 1, so the service logs no request.
TEST_F (SharingTest, AServiceThatCannotBeReachedShowsTheConnectionError)
{
    processor->preferences->setValue (PanelShare::serviceAddressKey, "http://127.0.0.1:1/");
    form->filesToShare = { preset ("Lonely") };
    sendAndWait();

    const auto messages = takeMessages();
    ASSERT_EQ (messages.size(), 1);
    // A prefix match, because more detail may follow the connection text.
    EXPECT_TRUE (messages[0].startsWith ("Error: Failed to share presets. Please check your Internet connection and try again.")) << messages[0];
    EXPECT_TRUE (form->isVisible());
    EXPECT_TRUE (service.getRequests().isEmpty());
}

// Validation fails before anything is staged or launched.
TEST_F (SharingTest, InvalidAddressesStageAndSendNothing)
{
    form->getSenderField().setText ("me@nowhere");
    form->filesToShare = { preset ("Any") };
    form->getSendButton().triggerClick();
    // Waits for the message box, since no send starts. The wait's result is not checked, because
    // the expectations below catch a timeout.
    pumpUntil ([this] { return ! dialogs.messages.empty(); }, waitBoundMs);

    // takeMessages joins title and message with ": ", so the title's own trailing colon shows as
    // "::".
    EXPECT_EQ (takeMessages(), (StringArray { "Please correct the following error/s:: Sender's email address is missing or is not valid." }));
    EXPECT_FALSE (form->isSending());
    // No uploader is made when validation fails.
    EXPECT_EQ (form->getUploader(), nullptr);
    EXPECT_TRUE (service.getRequests().isEmpty());
}

namespace
{
    // The form against a loopback server whose answers each test decides,
    // its uploads run by the real progress-window thread or by a plain
    // thread (without a display).
    struct SharingAgainstLoopback : ProcessorFixture
    {
        // The server is made here rather than in SetUp, so each test first picks its responder and
        // its launcher.
        void start (LoopbackHttpServer::Responder responder, bool realThread)
        {
            // The responder is moved into the server, which calls it to answer each request.
            server = std::make_unique<LoopbackHttpServer> (std::move (responder));
            // The server must be listening before its address is stored for the form.
            ASSERT_TRUE (server->isRunning());
            processor->preferences->setValue (PanelShare::serviceAddressKey, server->getAddress());

            form = std::make_unique<PanelShare> (processor.get());
            // A fixed size lets the labels lay out, and gives the snapshot in
            // TheFormListsThePresetsItWillSend known bounds.
            form->setBounds (0, 0, 880, 620);
            form->setVisible (true);
            form->dialogs = &dialogs;

            // With realThread, the form keeps its own launcher, which runs the uploads behind the
            // progress window and needs a display. Otherwise the plain-thread launcher from
            // SharingTest is used.
            if (! realThread)
                form->launchUploads = [] (std::shared_ptr<PresetUploader> job, PanelShare::FinishedCallback finished)
                {
                    Thread::launch ([job, finished]
                    {
                        const auto outcome = job->run();
                        MessageManager::callAsync ([finished, outcome] { finished (outcome); });
                    });
                };

            // The sends that started are counted (see SharingTest).
            auto launch = form->launchUploads;
            // This wraps whichever launcher was chosen above.
            form->launchUploads = [this, launch] (std::shared_ptr<PresetUploader> job, PanelShare::FinishedCallback finished)
            {
                ++launches;
                launch (std::move (job), std::move (finished));
            };

            form->getSenderField().setText ("me@example.org");
            form->getRecipientField().setText ("you@example.org");
            folder = LibraryTestFiles::freshFolder ("share");
        }

        // The form goes first, since it was made from the processor and sends to the server. The
        // server goes next, then the processor.
        void TearDown() override
        {
            form.reset();
            server.reset();
            ProcessorFixture::TearDown();
        }

        File preset (const String& name) { return LibraryTestFiles::writePreset (folder.getChildFile (name + ".syx"), name); }

        // Presses SEND; returns the seconds until the uploads reported back.
        double sendAndWait (std::function<void()> whileRunning = {})
        {
            // Timed from before the click, so the result covers the launch and every request.
            const auto started = Time::getMillisecondCounterHiRes();
            const int before = launches;
            form->getSendButton().triggerClick();
            // EXPECT rather than ASSERT, because this function returns a value; a failed wait is
            // reported and the time is still returned.
            EXPECT_TRUE (pumpUntil ([this, before] { return launches > before; }, SharingTest::waitBoundMs));

            if (whileRunning)
                whileRunning();

            EXPECT_TRUE (pumpUntil ([this] { return ! form->isSending(); }, 2 * SharingTest::waitBoundMs)) << "the uploads never ended";
            // Milliseconds to seconds: 1500 ms gives 1.5.
            return (Time::getMillisecondCounterHiRes() - started) / 1000.0;
        }

        StringArray takeMessages()
        {
            StringArray texts;

            while (! dialogs.messages.empty())
            {
                // Only the message is kept, not the title, unlike SharingTest::takeMessages.
                texts.add (dialogs.messages.front().options.getMessage());
                dialogs.pressMessageButton (0);
            }

            return texts;
        }

        // The staged names the mail requests listed.
        StringArray mailedFiles()
        {
            StringArray files;

            // The server records the raw path, so each GET's query is split on "&". Every files[]
            // pair, escaped or not, gives its unescaped value: "files%5B%5D=A_1.syx" gives
            // "A_1.syx".
            for (auto& r : server->getRequests())
                if (r.method == "GET")
                    for (auto& pair : StringArray::fromTokens (r.path.fromFirstOccurrenceOf ("?", false, false), "&", {}))
                        if (pair.startsWith ("files%5B%5D=") || pair.startsWith ("files[]="))
                            files.add (URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false)));

            return files;
        }

        // Every text the form shows in its labels.
        String shownText()
        {
            // Joined with "|" so a test can check that one name is shown and another is not.
            StringArray texts;
            // Only direct children of the form that are Labels are read.
            for (auto* child : form->getChildren())
                if (auto* label = dynamic_cast<Label*> (child))
                    texts.add (label->getText());
            return texts.joinIntoString ("|");
        }

        std::unique_ptr<LoopbackHttpServer> server;
        ScriptedDialogs dialogs;
        std::unique_ptr<PanelShare> form;
        int launches = 0;
        File folder;
    };

    // Gives every request the same answer, with its third field set. The tests using it expect
    // each send to stall until the uploader's own time-out gives up.
    LoopbackHttpServer::Answer neverAnswer (const LoopbackHttpServer::Request&, int)
    {
        return { 200, {}, true };
    }

    // Takes the first upload, refuses every later one with status 500 until
    // told to take them again; the mail request is always answered.
    struct FailsAfterFirstUpload
    {
        // The int argument is not used.
        LoopbackHttpServer::Answer operator() (const LoopbackHttpServer::Request& r, int)
        {
            if (r.method == "GET")
                return { 200, "ok" };

            // Only POSTs reach this line, so uploads counts uploads. The first is taken because
            // uploads++ gives 0, and later ones get 500 until healed is set. First, Second and
            // Third therefore get 200, 500 and 500.
            return (uploads++ == 0 || *healed) ? LoopbackHttpServer::Answer { 200, "uploadSucceed" }
                                               : LoopbackHttpServer::Answer { 500, "error" };
        }

        int uploads = 0;
        // A shared_ptr, because start takes the responder by value: the server's copy and the
        // test's handle see the same flag. It is atomic so the test's write and the responder's
        // read need no lock.
        std::shared_ptr<std::atomic<bool>> healed = std::make_shared<std::atomic<bool>> (false);
    };

    // The stalled request is given up after its stall time-out; without
    // one it would wait until the server stops. The bound leaves a loaded
    // machine several times that time-out.
    void expectAFailureSaidInTime (SharingAgainstLoopback& t, double seconds)
    {
        // seconds comes from sendAndWait and must stay under the 60-second bound.
        EXPECT_LT (seconds, SharingTest::waitBoundMs / 1000.0) << "the stalled request was never given up";
        // After a failed upload, no mail is asked for.
        EXPECT_EQ (t.server->countRequests ("GET"), 0);
        const auto messages = t.takeMessages();
        ASSERT_EQ (messages.size(), 1);
        // The message names the preset, here "Stalled".
        EXPECT_TRUE (messages[0].contains ("Stalled")) << messages[0];
        EXPECT_TRUE (t.form->isVisible());
        EXPECT_FALSE (t.form->getStagingFolder().exists());
    }

    void expectOnlyTheFirstShared (SharingAgainstLoopback& t)
    {
        const auto mailed = t.mailedFiles();
        ASSERT_EQ (mailed.size(), 1);
        EXPECT_TRUE (mailed[0].startsWith ("First_")) << mailed[0];

        const auto messages = t.takeMessages();
        ASSERT_EQ (messages.size(), 1);
        // The names are listed without their extension.
        EXPECT_TRUE (messages[0].contains ("were shared: First")) << messages[0];
        EXPECT_TRUE (messages[0].contains ("were not shared: Second, Third")) << messages[0];
        // The presets that were not shared stay in filesToShare, in order, ready for a retry.
        ASSERT_EQ (t.form->filesToShare.size(), 2);
        EXPECT_EQ (t.form->filesToShare[0].getFileName(), "Second.syx");
        EXPECT_EQ (t.form->filesToShare[1].getFileName(), "Third.syx");
    }
}

TEST_F (SharingAgainstLoopback, AServiceThatNeverAnswersIsGivenUp)
{
    start (neverAnswer, false);
    form->filesToShare = { preset ("Stalled") };
    expectAFailureSaidInTime (*this, sendAndWait());
}

TEST_F (SharingAgainstLoopback, APartialFailureSaysWhatWasSharedAndARetrySendsOnlyTheRest)
{
    FailsAfterFirstUpload responder;
    // Taken before start copies the responder, so the test keeps a handle on the shared flag.
    auto healed = responder.healed;
    start (responder, false);
    form->filesToShare = { preset ("First"), preset ("Second"), preset ("Third") };
    sendAndWait();
    expectOnlyTheFirstShared (*this);
    // The labels now list only the presets still to be sent.
    EXPECT_TRUE (shownText().contains ("Second") && ! shownText().contains ("First")) << shownText();

    // From now on, every upload is taken.
    healed->store (true);
    sendAndWait();

    // The first send makes three POSTs (one taken, two refused), and the retry makes two more,
    // giving 5. The first preset is not uploaded again.
    EXPECT_EQ (server->countRequests ("POST"), 5);
    const auto mailed = mailedFiles();
    // mailedFiles covers both sends: one name from the first mail and two from the retry's.
    ASSERT_EQ (mailed.size(), 3);
    EXPECT_TRUE (mailed[1].startsWith ("Second_") && mailed[2].startsWith ("Third_")) << mailed.joinIntoString (" ");
    EXPECT_TRUE (takeMessages().isEmpty());
    EXPECT_FALSE (form->isVisible());
}

TEST_F (SharingAgainstLoopback, CancelWhileTheMailIsAskedForSaysItMayHaveGone)
{
    // Uploads are taken, but the mail's GET gets the stalling answer, so the stop comes while the
    // mail request is in flight.
    start ([] (const LoopbackHttpServer::Request& r, int) -> LoopbackHttpServer::Answer
           {
               if (r.method == "GET")
                   return { 200, {}, true };
               return { 200, "uploadSucceed" };
           }, false);
    form->filesToShare = { preset ("Mailed") };

    sendAndWait ([this]
    {
        ASSERT_TRUE (pumpUntil ([this] { return server->countRequests ("GET") == 1; }, SharingTest::waitBoundMs));
        form->getUploader()->requestStop();
    });

    const auto messages = takeMessages();
    ASSERT_EQ (messages.size(), 1);
    // Stopped after the mail was asked for, the form cannot tell whether it went out; it says so
    // and names the recipient.
    EXPECT_TRUE (messages[0].contains ("may have been sent")) << messages[0];
    EXPECT_TRUE (messages[0].contains ("you@example.org")) << messages[0];
}

TEST_F (SharingAgainstLoopback, AStagingThatFailsOnAFullDiskIsShownAndNothingIsUploaded)
{
    DULOX_ON_SMALL_DISKS ("64k");
    const auto disk = SmallDisk::getDisks()[0];

    // The copies are staged in the temporary folder, here the full disk.
    setenv ("TMPDIR", disk.getFullPathName().toRawUTF8(), 1);
    // Every request would be taken, so any failure here must come from staging.
    start ([] (const LoopbackHttpServer::Request& r, int) -> LoopbackHttpServer::Answer
           {
               return { 200, r.method == "GET" ? "ok" : "uploadSucceed" };
           }, false);
    form->filesToShare = { preset ("Warm Pad"), preset ("Bass") };
    // The disk is filled only after the presets were written, so writing them is not affected.
    SmallDisk::fill (disk);

    form->getSendButton().triggerClick();
    // Stops on a message box, or on a send that launched and ended. On the expected path the box
    // comes and launches stays 0.
    EXPECT_TRUE (pumpUntil ([this] { return ! dialogs.messages.empty() || (launches > 0 && ! form->isSending()); }, SharingTest::waitBoundMs));

    const auto messages = takeMessages();
    ASSERT_EQ (messages.size(), 1) << server->getRequests().size() << " requests reached the service";
    // The message names "Warm Pad", the first preset in the list.
    EXPECT_TRUE (messages[0].contains ("Warm Pad") && messages[0].contains ("the disk is full")) << messages[0];
    EXPECT_EQ (launches, 0);
    EXPECT_EQ (server->getRequests().size(), 0);
    EXPECT_TRUE (form->isVisible());
    // Both presets stay listed for another try.
    EXPECT_EQ (form->filesToShare.size(), 2);
    EXPECT_FALSE (form->getStagingFolder().exists());
    // Any partly staged copies are gone, and the disk holds only the filler.
    EXPECT_EQ (disk.getNumberOfChildFiles (File::findFilesAndDirectories), 1) << "only the filler";
    unsetenv ("TMPDIR");
}

TEST_F (SharingAgainstLoopback, TheFormListsThePresetsItWillSend)
{
    start (neverAnswer, false);
    // The form is hidden and shown again around setting filesToShare; the test relies on the
    // labels taking the list up when the form becomes visible.
    form->setVisible (false);
    form->filesToShare = { preset ("Warm Pad"), preset ("808 Kick") };
    form->setVisible (true);
    // The names are shown without their extension, one per line, under a count.
    EXPECT_TRUE (shownText().contains ("Presets to share (2):\nWarm Pad\n808 Kick")) << shownText();

    // Written as a PNG for viewing. The old file is deleted first, because FileOutputStream writes
    // after the existing content.
    const auto image = form->createComponentSnapshot (form->getLocalBounds());
    const auto pictures = File (DULOX_PICTURES_DIR);
    pictures.createDirectory();
    auto out = pictures.getChildFile ("share-form.png");
    out.deleteFile();
    FileOutputStream stream (out);
    PNGImageFormat().writeImageToStream (image, stream);
}

namespace
{
    // A bare Xvfb has no window manager, and the atoms the framework's
    // windows ask for do not exist until some client makes them: they are
    // made here, on a connection kept open while the test runs.
    struct WindowManagerAtoms
    {
        // libX11 is opened at run time, so the tests link without it. The atoms are skipped when
        // the library or a display is missing.
        WindowManagerAtoms()
        {
            library = dlopen ("libX11.so.6", RTLD_NOW);

            if (library == nullptr)
                return;

            auto openDisplay = reinterpret_cast<void* (*) (const char*)> (dlsym (library, "XOpenDisplay"));
            auto internAtom = reinterpret_cast<unsigned long (*) (void*, const char*, int)> (dlsym (library, "XInternAtom"));
            closeDisplay = reinterpret_cast<int (*) (void*)> (dlsym (library, "XCloseDisplay"));

            // A null name makes XOpenDisplay use the DISPLAY environment variable.
            if (openDisplay == nullptr || internAtom == nullptr || (display = openDisplay (nullptr)) == nullptr)
                return;

            // A third argument of 0 tells XInternAtom to create each atom that does not exist yet.
            for (auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_CHANGE_STATE",
                                "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS",
                                "_NET_WM_ICON", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_SUPPORTED" })
                internAtom (display, name, 0);
        }

        ~WindowManagerAtoms()
        {
            if (display != nullptr && closeDisplay != nullptr)
                closeDisplay (display);

            if (library != nullptr)
                dlclose (library);
        }

        void* library = nullptr;
        void* display = nullptr;
        // Kept from construction, because the destructor needs it to close the display.
        int (*closeDisplay) (void*) = nullptr;
    };
}

// The real progress-window thread needs a display: run by the test
// "sharing_on_display" under Xvfb.
TEST_F (SharingAgainstLoopback, OnDisplayTheProgressWindowThreadGivesUpAStalledService)
{
    // Made before the framework connects: it looks the atoms up only then.
    WindowManagerAtoms atoms;

    // Skipped rather than failed when there is no display; atoms is already made and is closed
    // when the test returns.
    if (! DisplayPresence::exists())
        GTEST_SKIP() << "needs a display";

    // true keeps the form's own progress-window launcher.
    start (neverAnswer, true);
    form->filesToShare = { preset ("Stalled") };
    expectAFailureSaidInTime (*this, sendAndWait());
}

TEST_F (SharingAgainstLoopback, OnDisplayTheProgressWindowThreadReportsAPartialFailure)
{
    // Made before the framework connects: it looks the atoms up only then.
    WindowManagerAtoms atoms;

    if (! DisplayPresence::exists())
        GTEST_SKIP() << "needs a display";

    start (FailsAfterFirstUpload(), true);
    form->filesToShare = { preset ("First"), preset ("Second"), preset ("Third") };
    sendAndWait();
    expectOnlyTheFirstShared (*this);
}

namespace
{
    // Texts people type into the form, as SEND keeps them for the next
    // start, and whether the program ends between the two: each phase runs
    // in a process of its own, the file carried from one home to the next
    // as it was left on disk.
    namespace ShareTexts
    {
        // The parent sets this for each child. A child that sees it runs that phase instead of
        // starting children of its own.
        const char* const phaseVariable = "DULOX_SHARE_TEXTS_PHASE";
        // Carries the folder the send phase writes to and the start phase reads from.
        const char* const folderVariable = "DULOX_SHARE_TEXTS_FOLDER";

        // Settings that are not the form's, each kept with it.
        const std::pair<const char*, const char*> otherSettings[] = {
            { "KnobBehavior", "Circular" },
            { "DefaultMidiInput", "Orvo Dulox In 2" },
            { "currentPanel", "Librarian" },
            { "LibrarianBrowserFolder", "/home/ann/Pads & Leads/<new>" },
        };

        String preferencesValue (PluginAudioProcessor& p, const char* key) { return p.preferences->getValue (key); }

        // A text that passes as an address ("<ann@example.org>") is the
        // sender too.
        String senderFor (const String& text)
        {
            // Checked against a valid recipient, so an empty result means the text is an
            // acceptable sender. A text such as "<3" fails, and the fixed address is used instead.
            return PanelShare::validate (text, "bob@example.org").isEmpty() ? text : String ("ann@example.org");
        }

        // Stores each text through SEND, and keeps the file SEND saved.
        void send (const StringArray& texts, const File& folder)
        {
            for (int i = 0; i < texts.size(); ++i)
            {
                SCOPED_TRACE (texts[i].toRawUTF8());
                // Each text starts from an empty config, so each kept file holds only this round's
                // settings.
                TestHome::wipeConfig();
                auto processor = std::make_unique<PluginAudioProcessor>();

                // The other settings are set first, so the saved file must keep them next to the
                // form's texts.
                for (auto& [key, value] : otherSettings)
                    processor->preferences->setValue (key, value);

                ScriptedDialogs dialogs;
                auto form = std::make_unique<PanelShare> (processor.get());
                form->dialogs = &dialogs;
                bool launched = false;
                // This launcher only records the launch and makes no request, so only what SEND
                // saves before launching is tested.
                form->launchUploads = [&launched] (std::shared_ptr<PresetUploader>, PanelShare::FinishedCallback) { launched = true; };
                form->filesToShare = { LibraryTestFiles::writePreset (LibraryTestFiles::freshFolder ("shared").getChildFile ("Warm.syx"), "Warm") };

                form->getSenderField().setText (senderFor (texts[i]));
                form->getRecipientField().setText ("bob@example.org");
                form->getSubjectField().setText (texts[i]);
                form->getMessageField().setText (texts[i]);
                // Checks that the field took the text unchanged before anything is saved.
                ASSERT_EQ (form->getMessageField().getText(), texts[i]);

                form->getSendButton().triggerClick();
                // launched is set during the click if SEND gets as far as launching, so the wait
                // ends at once.
                ASSERT_TRUE (ProcessorFixture::pumpUntil ([&] { return launched; }, 60000));
                EXPECT_TRUE (dialogs.messages.empty());

                // As SEND left it: a program killed now keeps this.
                const auto prefs = DataPaths::getPreferencesFile ("Dulox Editor", "Dulox");
                // Copied right away, before form and processor are destroyed, so only what SEND
                // wrote is kept and nothing saved on shutdown.
                ASSERT_TRUE (prefs.copyFileTo (folder.getChildFile (String (i) + ".prefs")));
                form.reset();
                processor.reset();
            }
        }

        // Starts again on each kept file: the texts as typed, every other
        // setting with them, and nothing to tell the user.
        void startAgain (const StringArray& texts, const File& folder)
        {
            for (int i = 0; i < texts.size(); ++i)
            {
                SCOPED_TRACE (texts[i].toRawUTF8());
                TestHome::wipeConfig();
                const auto prefs = DataPaths::getPreferencesFile ("Dulox Editor", "Dulox");
                prefs.getParentDirectory().createDirectory();
                // The kept file is put where the processor reads its preferences when it starts.
                ASSERT_TRUE (folder.getChildFile (String (i) + ".prefs").copyFileTo (prefs));

                auto processor = std::make_unique<PluginAudioProcessor>();

                // No sibling file named as damaged may appear after loading.
                EXPECT_FALSE (prefs.getSiblingFile ("Dulox Editor (damaged).prefs").exists());
                EXPECT_EQ (preferencesValue (*processor, "shareSenderEmail"), senderFor (texts[i]));
                EXPECT_EQ (preferencesValue (*processor, "shareReceiverEmail"), String ("bob@example.org"));
                EXPECT_EQ (preferencesValue (*processor, "shareSubject"), texts[i]);
                EXPECT_EQ (preferencesValue (*processor, "shareBody"), texts[i]);

                for (auto& [key, value] : otherSettings)
                    EXPECT_EQ (preferencesValue (*processor, key), String (value)) << key;

                // Only when preferences is a PreferencesFile: its list of problems must be empty.
                if (auto* file = dynamic_cast<PreferencesFile*> (processor->preferences.get()))
                    EXPECT_TRUE (file->takeProblems().isEmpty());

                // And the form shows them again.
                PanelShare form (processor.get());
                EXPECT_EQ (form.getSenderField().getText(), senderFor (texts[i]));
                EXPECT_EQ (form.getSubjectField().getText(), texts[i]);
                EXPECT_EQ (form.getMessageField().getText(), texts[i]);
            }
        }

        // In the parent: SEND in one process, the next start in another,
        // each ended if it does not end within its bound.
        String sendThenStartAgain (const char* testName)
        {
            // Cleared first, so the folder holds only the files from this run.
            const auto folder = TestHome::getHome().getChildFile ("share texts");
            folder.deleteRecursively();
            folder.createDirectory();

            // send runs before start, each in its own child, so the start phase reads only what
            // the send phase left on disk.
            for (auto* phase : { "send", "start" })
            {
                StringPairArray set;
                set.set (phaseVariable, phase);
                set.set (folderVariable, folder.getFullPathName());
                // Runs only this test in a child with both variables set; a child still running
                // after 240000 ms is ended.
                const auto run = ChildRun::run (ChildRun::thisTestOnly (testName), set, {}, 240000);

                // A phase passes only if it exits with 0 and gtest reports the one test as passed.
                // Otherwise the phase, how the run ended and the last 6000 characters of its
                // output are returned.
                if (! (run.exitedWith (0) && run.output.contains ("[  PASSED  ] 1 test")))
                    return String ("the ") + phase + " phase " + run.describe() + ":\n" + run.output.getLastCharacters (6000);
            }

            // An empty result means both phases passed.
            return {};
        }

        // Runs the phase this process was started for; false in the parent.
        bool runPhase (const StringArray& texts)
        {
            const auto phase = SystemStats::getEnvironmentVariable (phaseVariable, {});
            const File folder (SystemStats::getEnvironmentVariable (folderVariable, {}));

            if (phase == "send")
                send (texts, folder);
            else if (phase == "start")
                startAgain (texts, folder);

            // Any non-empty phase marks a child, even one with an unknown phase name, which runs
            // nothing.
            return phase.isNotEmpty();
        }
    }
}

// What people type (an address in angle brackets, a heart, a pasted piece of
// a web page, a line break from a word processor, a terminal's colours)
// comes back as typed at the next start, and every other setting with it.
TEST (ShareFormTexts, EveryTextComesBackAsTypedAtTheNextStartWithEveryOtherSetting)
{
    // Each text is used as both subject and body, and a text that passes validate is also used as
    // the sender.
    const StringArray texts {
        "<ann@example.org>", "<3", "<3 these pads", "<New> pads for the Dulox", "<<< New pads >>>",
        "<-- the pads are attached", "<:-) pads", "<br>Pads attached", "  <pads> for you",
        "<!-- draft --> pads attached", "<html><body>Pads<br>attached</body></html>",
        String::fromUTF8 ("<b>New pads</b> - enjoy, and tell me\xe2\x80\xa6"), "<p>Hello,</p><p>here are my pads.</p>",
        "Line one\x0bline two", "Page one\x0cpage two", "\x1b[1;31mNew pads\x1b[0m", "<b>\x1b[1m&amp; \"quoted\" 'pads'</b>",
        String::fromUTF8 ("Hi,\n\n\tthe pads \xc3\xa9t\xc3\xa9 \xe2\x82\xac\n"),
    };

    // In a child, this runs that phase and stops; in the parent, it goes on to start the children.
    if (ShareTexts::runPhase (texts))
        return;

    // The name must match this test's own, so each child runs this test and nothing else.
    const auto outcome = ShareTexts::sendThenStartAgain ("ShareFormTexts.EveryTextComesBackAsTypedAtTheNextStartWithEveryOtherSetting");
    EXPECT_TRUE (outcome.isEmpty()) << outcome;
}

// A processing instruction inside an element once kept the save of SEND
// busy for good: each phase is ended if it does not end.
TEST (ShareFormTexts, ATextHoldingAProcessingInstructionIsSavedAndComesBack)
{
    // Each text holds a processing instruction inside an element.
    const StringArray texts { "<b>Try <?php echo $x ?> here</b>", "<p>Pads <?xml-stylesheet href=\"a\"?> attached</p>" };

    if (ShareTexts::runPhase (texts))
        return;

    // Each phase is ended if it does not finish within its bound.
    const auto outcome = ShareTexts::sendThenStartAgain ("ShareFormTexts.ATextHoldingAProcessingInstructionIsSavedAndComesBack");
    EXPECT_TRUE (outcome.isEmpty()) << outcome;
}
