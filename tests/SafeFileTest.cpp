// Copies and moves meeting what is not a plain file, or a source that
// another program changes while it is moved: nothing blocks, and nothing
// outside the source is ever touched.
#include <gtest/gtest.h>
#include "SafeFile.h"
#include "SmallDisk.h"
#include "TestHome.h"
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace juce;

namespace
{
    // Runs the operation on a thread of its own. An operation that blocks on
    // a FIFO (the fault looked for) is set free by opening the FIFOs for
    // writing, and reported, so a regression fails instead of hanging.
    ::testing::AssertionResult endsWithoutWaiting (const std::function<Result()>& operation, const StringArray& fifos, Result& result)
    {
        auto running = std::async (std::launch::async, operation);

        if (running.wait_for (std::chrono::seconds (30)) == std::future_status::ready)
        {
            result = running.get();
            return ::testing::AssertionSuccess();
        }

        while (running.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
            for (auto& fifo : fifos)
                if (const int fd = ::open (fifo.toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    ::close (fd);

        result = running.get();
        return ::testing::AssertionFailure() << "it waited on a FIFO until the test wrote to it";
    }

    // Never true for a FIFO, which the framework counts as a file.
    bool isPlainFile (const File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
    }

    void put (const File& file, const String& text)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText (text));
    }

    StringArray namesIn (const File& folder)
    {
        StringArray names;

        for (auto& f : folder.findChildFiles (File::findFilesAndDirectories, true, "*", File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }

    // Lets the time pass without giving up the processor, so that the other
    // program's changes land at every point of the move over the rounds.
    void holdFor (int maxMicroseconds)
    {
        thread_local Random random;
        const auto until = std::chrono::steady_clock::now()
                         + std::chrono::microseconds (random.nextInt (maxMicroseconds + 1));

        while (std::chrono::steady_clock::now() < until) {}
    }

    // Another program at work in the folder while the test moves it: each
    // turn of `swap` changes the folder and puts it back.
    struct ChangingProgram
    {
        explicit ChangingProgram (std::function<void()> swapAndBack) : swap (std::move (swapAndBack)), thread ([this] { run(); }) {}
        ~ChangingProgram()  { stop(); }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

    private:
        void run()
        {
            while (running)
                swap();
        }

        std::atomic<bool> running { true };
        std::function<void()> swap;
        std::thread thread;
    };
}

TEST (SafeFile, OnlyAPlainFileIsCopiedAndAFifoIsRefusedWithoutWaiting)
{
    const auto folder = TestHome::getHome().getChildFile ("fifo-copy");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = folder.getChildFile ("Lead.syx");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto link = folder.getChildFile ("Link to Lead.syx");
    ASSERT_EQ (::symlink ("Lead.syx", link.getFullPathName().toRawUTF8()), 0);
    put (folder.getChildFile ("Pad.syx"), "pad");

    struct Case { const char* what; File source; bool copied; };
    const Case cases[] = {
        { "a FIFO named like a preset", fifo, false },
        { "a link to that FIFO", link, false },
        { "a plain file", folder.getChildFile ("Pad.syx"), true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = folder.getChildFile ("copies").getChildFile (c.source.getFileName());
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        Result result = Result::ok();

        EXPECT_TRUE (endsWithoutWaiting ([&] { return SafeFile::copy (c.source, target); }, { fifo.getFullPathName() }, result));
        EXPECT_EQ (result.wasOk(), c.copied) << result.getErrorMessage();
        EXPECT_EQ (target.existsAsFile(), c.copied);

        if (! c.copied)
        {
            EXPECT_TRUE (result.getErrorMessage().contains ("not a plain file")) << result.getErrorMessage();
        }
    }

    EXPECT_EQ (namesIn (folder.getChildFile ("copies")).joinIntoString (","), "Pad.syx");
}

// A preset of the folder is swapped for a FIFO and back, again and again,
// while the folder moves to another disk.
TEST (SafeFile, AFileSwappedForAFifoDuringAMoveToAnotherDiskNeverBlocksIt)
{
    DULOX_ON_SMALL_DISKS ("4m", "4m");
    const auto disks = SmallDisk::getDisks();
    const auto source = disks[0].getChildFile ("Live");
    const auto target = disks[1].getChildFile ("Live");
    const auto lead = source.getChildFile ("Lead.syx"), fifo = disks[0].getChildFile ("Lead.fifo"), kept = disks[0].getChildFile ("Lead.kept");
    const auto leadPath = lead.getFullPathName().toStdString(), fifoPath = fifo.getFullPathName().toStdString();
    const auto keptPath = kept.getFullPathName().toStdString();

    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE ("round " + String (round));

        if (! fifo.exists())
        {
            ASSERT_EQ (::mkfifo (fifoPath.c_str(), 0600), 0);
        }

        put (lead, "lead");
        put (source.getChildFile ("Pad.syx"), "pad");
        Result result = Result::ok();
        {
            ChangingProgram other ([&]
            {
                std::rename (leadPath.c_str(), keptPath.c_str());
                std::rename (fifoPath.c_str(), leadPath.c_str());
                holdFor (20);
                std::rename (leadPath.c_str(), fifoPath.c_str());
                std::rename (keptPath.c_str(), leadPath.c_str());
                holdFor (20);
            });

            ASSERT_TRUE (endsWithoutWaiting ([&] { return SafeFile::move (source, target); },
                                             { lead.getFullPathName(), fifo.getFullPathName() }, result));
        }

        // Whatever happened, each preset is whole on one disk or the other
        // (or where the other program put it) and no FIFO went across.
        for (auto* name : { "Lead.syx", "Pad.syx" })
        {
            String text;

            for (auto& place : { target.getChildFile (name), source.getChildFile (name), kept })
                if (isPlainFile (place) && text.isEmpty())
                    text = place.loadFileAsString();

            EXPECT_EQ (text, String (name) == "Lead.syx" ? "lead" : "pad") << name << " after: " << result.getErrorMessage();
        }

        source.deleteRecursively();
        target.deleteRecursively();
        kept.deleteFile();
    }
}

// A folder of the source is swapped for a link to an outside folder whose
// files have the same names, once, at a point of the move that differs from
// round to round (before, during or after its check of the source): the
// move never removes a file through the link.
TEST (SafeFile, AFolderSwappedForALinkDuringAMoveNeverCostsAFileOutsideIt)
{
    DULOX_ON_SMALL_DISKS ("4m", "4m");
    const auto disks = SmallDisk::getDisks();
    const auto outside = disks[0].getChildFile ("Outside");
    const auto source = disks[0].getChildFile ("Live");
    const auto sub = source.getChildFile ("Sub"), aside = source.getChildFile ("Sub.aside");
    const auto target = disks[1].getChildFile ("Live");
    constexpr int numOutside = 200, numInside = 20;

    for (int i = 0; i < numOutside; ++i)
        put (outside.getChildFile ("f" + String (i) + ".syx"), "outside " + String (i));

    const auto makeSource = [&]
    {
        for (int i = 0; i < numInside; ++i)
            put (sub.getChildFile ("f" + String (i) + ".syx"), "inside " + String (i));
    };

    // How long a move takes here, for spreading the swap over it.
    makeSource();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (SafeFile::move (source, target).wasOk());
    const auto moveTime = std::chrono::duration_cast<std::chrono::microseconds> (std::chrono::steady_clock::now() - started).count();
    target.deleteRecursively();

    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE ("round " + String (round));
        makeSource();

        Result result = Result::ok();
        {
            const auto subPath = sub.getFullPathName().toStdString(), asidePath = aside.getFullPathName().toStdString();
            const auto outsidePath = outside.getFullPathName().toStdString();
            const auto delay = std::chrono::microseconds (Random::getSystemRandom().nextInt ((int) std::max<long long> (1, (long long) moveTime * 6 / 5)));

            std::thread other ([&]
            {
                std::this_thread::sleep_for (delay);

                if (std::rename (subPath.c_str(), asidePath.c_str()) == 0)
                    (void) ::symlink (outsidePath.c_str(), subPath.c_str());
            });

            result = SafeFile::move (source, target);
            other.join();
        }

        int outsideLeft = 0;

        for (int i = 0; i < numOutside; ++i)
            outsideLeft += outside.getChildFile ("f" + String (i) + ".syx").loadFileAsString() == "outside " + String (i);

        ASSERT_EQ (outsideLeft, numOutside) << "after: " << (result.wasOk() ? String ("moved") : result.getErrorMessage());

        // The folder's own files are whole on one disk or the other, in the
        // folder under either of its names.
        for (int i = 0; i < numInside; ++i)
        {
            const auto name = "f" + String (i) + ".syx";
            String text;

            for (auto& place : { target.getChildFile ("Sub"), target.getChildFile ("Sub.aside"), sub, aside })
                if (place.isDirectory() && ! place.isSymbolicLink() && isPlainFile (place.getChildFile (name)))
                    text = place.getChildFile (name).loadFileAsString();

            EXPECT_EQ (text, "inside " + String (i)) << name << " after: " << (result.wasOk() ? String ("moved") : result.getErrorMessage());
        }

        source.deleteRecursively();
        target.deleteRecursively();
    }
}
