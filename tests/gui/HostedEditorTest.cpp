// The built plug-in in a host of the test's own that does what Ardour does:
// it keeps each instance's editor and closes and opens it by unmapping and
// mapping its own window, and removes an instance (its editor's view goes)
// while another stays. Runs under Xvfb.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DisplayPresence.h"
#include "EmbeddingHostWindow.h"
#include "TestHome.h"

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
        Track (AudioPluginFormatManager& formats, const String& bundle)
        {
            String error;
            instance = loadPlugin (formats, bundle, error);

            if (instance == nullptr)
            {
                ADD_FAILURE() << error.toStdString();
                return;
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
