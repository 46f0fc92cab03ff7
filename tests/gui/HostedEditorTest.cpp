// The built plug-in in a host of the test's own that does what Ardour does:
// it keeps each instance's editor and closes and opens it by unmapping and
// mapping its own window, and removes an instance (its editor's view goes)
// while another stays. Runs under Xvfb.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DisplayPresence.h"
#include "EmbeddingHostWindow.h"
#include "PolledRunLoop.h"
#include "RunLoopFrame.h"
#include "StandardErrorCapture.h"
#include "TestHome.h"
#include "Vst3ProjectHost.h"

using namespace juce;

namespace
{
    std::unique_ptr<AudioPluginInstance> loadPlugin (AudioPluginFormatManager& formats, const String& bundlePath, String& error)
    {
        OwnedArray<PluginDescription> found;

        for (auto* format : formats.getFormats())
            if (format->getName() == "VST3")
                format->findAllTypesForFile (found, bundlePath);

        if (found.isEmpty())
        {
            error = "no plug-in in " + bundlePath;
            return {};
        }

        return formats.createPluginInstance (*found[0], 44100.0, 512, error);
    }

    bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 120000)
    {
        for (const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; ! done();)
        {
            if (Time::getMillisecondCounter() > end)
                return false;

            MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        return true;
    }

    // One track: the instance, the editor the host keeps, the host's window.
    struct Track
    {
        // awayMs: the host leaves its loop unserved for that long, between
        // making the instance and building its editor.
        Track (AudioPluginFormatManager& formats, const String& bundle, int awayMs = 0)
        {
            String error;
            instance = loadPlugin (formats, bundle, error);

            if (instance == nullptr)
            {
                ADD_FAILURE() << error.toStdString();
                return;
            }

            if (awayMs > 0)
            {
                MessageManager::getInstance()->runDispatchLoopUntil (50);
                Thread::sleep (awayMs);
            }

            editor.reset (instance->createEditorIfNeeded());
            content.setOpaque (true);
            content.setSize (editor->getWidth(), editor->getHeight());
            content.addAndMakeVisible (*editor);
            window = std::make_unique<EmbeddingHostWindow> (20, 20, editor->getWidth(), editor->getHeight());
            window->embed (content);

            // The view follows the size the plug-in asked for once attached.
            MessageManager::getInstance()->runDispatchLoopUntil (50);
            content.setSize (editor->getWidth(), editor->getHeight());
        }

        // As a host removes a track: the editor's view goes first, then the
        // window it lay in.
        ~Track()
        {
            editor.reset();
            content.removeFromDesktop();
            window.reset();
            instance.reset();
        }

        std::unique_ptr<AudioPluginInstance> instance;
        std::unique_ptr<AudioProcessorEditor> editor;
        Component content;
        std::unique_ptr<EmbeddingHostWindow> window;
    };

    // Whether most of the window's area no longer shows what the screen
    // showed there before the window was mapped: the editor painted it.
    bool paintedOver (const EmbeddingHostWindow& window, const std::vector<uint32>& before)
    {
        return EmbeddingHostWindow::differingFraction (window.sampleScreen(), before) > 0.5f;
    }
}

// Open the second track's editor, close it; open the first's, close it;
// remove the second track; open the first's again: it paints.
TEST (HostedEditorOnDisplay, AKeptEditorPaintsAfterAnotherInstanceWithAnOpenedEditorIsRemoved)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    TestHome::wipeConfig();
    AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    auto first = std::make_unique<Track> (formats, DULOX_PLAIN_BUNDLE);
    auto second = std::make_unique<Track> (formats, DULOX_PLAIN_BUNDLE);
    ASSERT_NE (first->instance, nullptr);
    ASSERT_NE (second->instance, nullptr);

    const auto before = first->window->sampleScreen();

    for (auto* track : { second.get(), first.get() })
    {
        track->window->map();
        ASSERT_TRUE (pumpUntil ([&] { return paintedOver (*track->window, before); }))
            << "a newly opened editor did not paint";
        track->window->unmap();
        MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    second.reset();
    MessageManager::getInstance()->runDispatchLoopUntil (100);

    first->window->map();
    EXPECT_TRUE (pumpUntil ([&] { return paintedOver (*first->window, before); }))
        << "the kept editor stays unpainted after the other instance was removed";

    first.reset();
}

// The host's thread stays away from its loop for about as long as the
// wrapper waits before its own thread serves the module, then builds a
// second track's editor, and later, away as long again, tears it down: the
// module is served by one thread at a time (the framework asserts when a
// component is touched off its message thread), and the new editor paints.
TEST (HostedEditorOnDisplay, AnEditorBuiltOrTornDownAsTheHostComesBackIsServedByOneThreadAtATime)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    TestHome::wipeConfig();
    AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    StandardErrorCapture standardError;

    // The first track's editor stays attached (its window hidden), so the
    // wrapper watches whether the host serves its loop.
    auto first = std::make_unique<Track> (formats, DULOX_PLAIN_BUNDLE);
    ASSERT_NE (first->instance, nullptr);
    const auto before = first->window->sampleScreen();
    first->window->map();
    ASSERT_TRUE (pumpUntil ([&] { return paintedOver (*first->window, before); }));
    first->window->unmap();
    MessageManager::getInstance()->runDispatchLoopUntil (100);

    for (const int awayMs : { 1700, 1850, 2000 })
    {
        SCOPED_TRACE (awayMs);
        auto second = std::make_unique<Track> (formats, DULOX_PLAIN_BUNDLE, awayMs);
        ASSERT_NE (second->instance, nullptr);
        second->window->map();
        EXPECT_TRUE (pumpUntil ([&] { return paintedOver (*second->window, before); }))
            << "an editor built as the host came back did not paint";

        Thread::sleep (awayMs);
        second.reset();
        MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    first.reset();
    const auto output = standardError.finish();
    EXPECT_FALSE (output.contains ("JUCE Assertion failure"))
        << "the framework's thread served the module while the host's thread built or tore down an editor";
}

// A host of the plug-in's interfaces keeps an editor open and serves its run
// loop, then its thread stays away for about as long as the wrapper waits
// before its own thread serves the module, or longer, and comes back with
// one short call: it resizes the editor's view (its window was resized), or
// serves its loop. The host's thread makes the call while the framework's
// thread is being started, or serves the module: one thread at a time runs
// the module's messages and touches its components (the framework asserts
// when a component is touched off its message thread), and the editor
// paints afterwards.
TEST (HostedEditorOnDisplay, AShortCallOfTheHostAsItComesBackIsServedByOneThreadAtATime)
{
    using namespace Steinberg;

    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    struct Comeback
    {
        const char* call;
        std::function<void (IPlugView&, PolledRunLoop&)> make;
    };

    const Comeback comebacks[] = {
        { "resizes the view", [] (IPlugView& view, PolledRunLoop&)
          {
              ViewRect size;
              view.getSize (&size);
              view.onSize (&size);
          } },
        { "serves its loop", [] (IPlugView&, PolledRunLoop& loop) { loop.serve(); } },
    };

    TestHome::wipeConfig();
    StandardErrorCapture standardError;
    Vst3ProjectHost host (DULOX_PLAIN_BUNDLE);
    ASSERT_TRUE (host.isLoaded()) << host.error;
    auto instance = host.create (true);
    ASSERT_NE (instance, nullptr);

    PolledRunLoop loop;
    RunLoopFrame frame (loop);
    auto* controller = static_cast<Vst::IEditController*> (instance->editController());
    auto view = owned (controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    ViewRect size;
    view->getSize (&size);
    EmbeddingHostWindow window (20, 20, size.getWidth(), size.getHeight());
    view->setFrame (&frame);
    ASSERT_EQ (view->attached ((void*) (pointer_sized_uint) window.nativeWindow(), kPlatformTypeX11EmbedWindowID), kResultOk);

    const auto serveFor = [&] (int ms)
    {
        for (const auto end = Time::getMillisecondCounter() + (uint32) ms; Time::getMillisecondCounter() < end;)
        {
            loop.serve();
            MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    };

    const auto serveUntilPainted = [&] (const std::vector<uint32>& before)
    {
        for (const auto end = Time::getMillisecondCounter() + 60000; Time::getMillisecondCounter() < end;)
        {
            if (paintedOver (window, before))
                return true;

            serveFor (50);
        }

        return false;
    };

    const auto background = window.sampleScreen();
    window.map();
    ASSERT_TRUE (serveUntilPainted (background)) << "the editor never painted";

    for (auto& comeback : comebacks)
    {
        for (const int awayMs : { 1900, 2100, 2300, 2600, 3200 })
        {
            SCOPED_TRACE (juce::String (comeback.call) + " after " + juce::String (awayMs) + " ms");
            window.unmap();
            serveFor (100);
            Thread::sleep (awayMs);
            comeback.make (*view, loop);
            window.map();
            EXPECT_TRUE (serveUntilPainted (background)) << "the editor did not paint after the host came back";
        }
    }

    view->removed();
    view->setFrame (nullptr);
    view = nullptr;
    instance.reset();

    const auto output = standardError.finish();
    EXPECT_FALSE (output.contains ("JUCE Assertion failure"))
        << "the framework's thread served the module while the host's thread was in it";
}
