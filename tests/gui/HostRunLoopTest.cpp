// The built plug-in's editors in a host of the test's own whose run loop
// works as Qtractor's does (0.9.31, src/qtractorVst3Plugin.cpp): one run loop
// for every view, which serves the views' file descriptors only on the ticks
// of one timer; the timer is counted up when an editor opens and down when
// one closes, and opening an editor first counts down as a close would. So
// once two editors were opened, closing one stops the timer while the other
// is still shown, and nothing serves that editor until another editor opens.
// The one run loop and its timer serve the views of every plug-in the host
// loaded, both variants' modules among them. The host also keeps the
// instance whose editor it closed. Runs under Xvfb.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "DataPaths.h"
#include "DisplayPresence.h"
#include "EmbeddingHostWindow.h"
#include "PolledRunLoop.h"
#include "RunLoopFrame.h"
#include "TestHome.h"
#include "Vst3ProjectHost.h"

using namespace juce;
using namespace Steinberg;

namespace
{
    // One run loop for every view, served on the ticks of one timer that
    // editors opening and closing count up and down.
    class CountedTimerRunLoop final : public PolledRunLoop
    {
    public:
        // A plug-in's own timer starts the host's timer, whatever its count.
        tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval interval) override
        {
            PolledRunLoop::registerTimer (handler, interval);
            ticking = true;
            return kResultOk;
        }

        tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
        {
            PolledRunLoop::unregisterTimer (handler);

            if (! hasTimers())
                ticking = false;

            return kResultOk;
        }

        void editorOpens()
        {
            editorCloses();

            if (++count == 1)
                ticking = true;
        }

        void editorCloses()
        {
            if (count > 0 && --count == 0)
                ticking = false;
        }

        bool isTicking() const   { return ticking; }

        // One tick of the host's timer, if it runs: the plug-ins' timers,
        // then every descriptor that is ready.
        void tick()
        {
            if (ticking)
                serve();
        }

    private:
        int count = 0;
        bool ticking = false;
    };

    // An instance's editor as the host shows it: in a window of the host's,
    // and closed as the host closes it (window hidden, view removed and let
    // go, the host's window gone, the timer counted down).
    class ShownEditor
    {
    public:
        ShownEditor (Vst3ProjectHost::Instance& instance, CountedTimerRunLoop& l) : loop (l), frame (l)
        {
            loop.editorOpens();
            auto* controller = static_cast<Vst::IEditController*> (instance.editController());
            view = owned (controller->createView (Vst::ViewType::kEditor));

            if (view == nullptr)
                return;

            view->getSize (&viewSize);
            window = std::make_unique<EmbeddingHostWindow> (20, 20, viewSize.getWidth(), viewSize.getHeight());
            view->setFrame (&frame);
            attached = view->attached ((void*) (pointer_sized_uint) window->nativeWindow(), kPlatformTypeX11EmbedWindowID) == kResultOk;
            window->map();
        }

        ~ShownEditor()
        {
            if (window != nullptr)
                window->unmap();

            if (view != nullptr)
            {
                if (attached)
                    view->removed();

                view->setFrame (nullptr);
                view = nullptr;
            }

            window.reset();
            loop.editorCloses();
        }

        bool isAttached() const   { return attached; }
        EmbeddingHostWindow& hostWindow()   { return *window; }

    private:
        CountedTimerRunLoop& loop;
        RunLoopFrame frame;
        IPtr<IPlugView> view;
        std::unique_ptr<EmbeddingHostWindow> window;
        ViewRect viewSize;
        bool attached = false;
    };

    // Runs the host's side, its timer ticking every 20 ms as it does, until
    // the condition holds (false on time-out).
    bool runHostUntil (CountedTimerRunLoop& loop, const std::function<bool()>& done, int timeoutMs = 30000)
    {
        for (const auto end = Time::getMillisecondCounter() + (uint32) timeoutMs; ! done();)
        {
            if (Time::getMillisecondCounter() > end)
                return false;

            loop.tick();
            MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        return true;
    }

    // What the window shows once the editor has painted it: once the
    // screen there differs from what it showed before for the most part, and
    // has settled (two samplings 300 ms apart, with the host serving
    // meanwhile, show the same).
    std::vector<uint32> paintedPicture (CountedTimerRunLoop& loop, EmbeddingHostWindow& window, const std::vector<uint32>& before)
    {
        runHostUntil (loop, [&] { return EmbeddingHostWindow::differingFraction (window.sampleScreen(), before) > 0.5f; });
        auto picture = window.sampleScreen();

        for (int i = 0; i < 100; ++i)
        {
            const auto end = Time::getMillisecondCounter() + 300;
            runHostUntil (loop, [&] { return Time::getMillisecondCounter() > end; });
            auto again = window.sampleScreen();

            if (EmbeddingHostWindow::differingFraction (picture, again) == 0.0f)
                break;

            picture = std::move (again);
        }

        return picture;
    }
}

// Tracks 1 and 2: track 1's editor opened (it has the instrument), then
// track 2's (covered by the notice: track 1's editor shows); track 1's editor
// closed, the host keeping its instance. Track 2's editor, still shown, takes
// the place and shows it, though the host no longer serves its run loop; an
// editor opened afterwards, which starts the host's timer again, is served
// by the host as before.
TEST (HostRunLoopOnDisplay, AnEditorLeftShownWhenTheHostStopsServingItsViewsStillTakesThePlace)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    TestHome::wipeConfig();
    Vst3ProjectHost host (DULOX_PLAIN_BUNDLE);
    ASSERT_TRUE (host.isLoaded()) << host.error;

    auto first = host.create (true);
    auto second = host.create (true);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // A window the host has mapped shows what lay there until the editor
    // in it paints, which it does only once the host serves it.
    CountedTimerRunLoop loop;
    auto firstEditor = std::make_unique<ShownEditor> (*first, loop);
    ASSERT_TRUE (firstEditor->isAttached());
    const auto background = firstEditor->hostWindow().sampleScreen();
    const auto firstPainted = paintedPicture (loop, firstEditor->hostWindow(), background);
    ASSERT_GT (EmbeddingHostWindow::differingFraction (firstPainted, background), 0.5f) << "the first editor never painted";

    auto secondEditor = std::make_unique<ShownEditor> (*second, loop);
    ASSERT_TRUE (secondEditor->isAttached());
    const auto covered = paintedPicture (loop, secondEditor->hostWindow(), firstPainted);
    ASSERT_GT (EmbeddingHostWindow::differingFraction (covered, firstPainted), 0.5f) << "the second editor never showed the notice";

    firstEditor.reset();
    ASSERT_FALSE (loop.isTicking()) << "the host double no longer stops its timer as the host does";

    EXPECT_TRUE (runHostUntil (loop, [&] { return EmbeddingHostWindow::differingFraction (secondEditor->hostWindow().sampleScreen(), covered) > 0.5f; }))
        << "the editor left shown kept the notice";

    // The host's timer runs again with the next editor, and the host serves
    // the views again: an editor opened then paints.
    secondEditor.reset();

    auto reopened = std::make_unique<ShownEditor> (*second, loop);
    ASSERT_TRUE (reopened->isAttached());
    EXPECT_TRUE (loop.isTicking());
    const auto unpainted = reopened->hostWindow().sampleScreen();
    EXPECT_TRUE (runHostUntil (loop, [&] { return EmbeddingHostWindow::differingFraction (reopened->hostWindow().sampleScreen(), unpainted) > 0.5f; }))
        << "an editor opened after the host's timer started again did not paint";

    reopened.reset();
    second.reset();
    first.reset();
}

// Tracks 1 and 2 hold the two variants, each a module of its own in the
// host's process; the host serves both modules' views from its one timer.
// Track 1's editor holds the place, track 2's opens with the notice; track
// 1's editor is closed, which stops the host's timer though no view of track
// 2's module went. Track 2's editor, still shown, paints without the notice
// (it took the place) and answers a drag on a knob (the host hears the edit).
TEST (HostRunLoopOnDisplay, AnEditorLeftShownWhenTheOtherVariantsEditorClosesStillTakesThePlace)
{
    if (! DisplayPresence::exists() || ! EmbeddingHostWindow::displayAvailable())
        GTEST_SKIP() << "needs a display";

    for (auto order : { std::pair { DULOX_VI_BUNDLE, DULOX_PLAIN_BUNDLE }, std::pair { DULOX_PLAIN_BUNDLE, DULOX_VI_BUNDLE } })
    {
        SCOPED_TRACE (juce::String ("track 1: ") + order.first);
        TestHome::wipeConfig();

        // Track 2's instance, made while track 1's module holds the
        // instrument, would say so in a warning window of its own that a
        // user answers first; the user turned it off.
        {
            auto preferences = DataPaths::openPreferences ("Dulox Editor", "Dulox");
            preferences->setValue ("MidiPortWarnings", false);
            ASSERT_TRUE (preferences->save());
        }

        Vst3ProjectHost firstModule (order.first), secondModule (order.second);
        ASSERT_TRUE (firstModule.isLoaded()) << firstModule.error;
        ASSERT_TRUE (secondModule.isLoaded()) << secondModule.error;

        auto first = firstModule.create (true);
        auto second = secondModule.create (true);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);

        CountedTimerRunLoop loop;
        auto firstEditor = std::make_unique<ShownEditor> (*first, loop);
        ASSERT_TRUE (firstEditor->isAttached());
        const auto background = firstEditor->hostWindow().sampleScreen();
        const auto firstPainted = paintedPicture (loop, firstEditor->hostWindow(), background);
        ASSERT_GT (EmbeddingHostWindow::differingFraction (firstPainted, background), 0.5f) << "track 1's editor never painted";

        auto secondEditor = std::make_unique<ShownEditor> (*second, loop);
        ASSERT_TRUE (secondEditor->isAttached());
        const auto covered = paintedPicture (loop, secondEditor->hostWindow(), firstPainted);
        ASSERT_GT (EmbeddingHostWindow::differingFraction (covered, firstPainted), 0.5f) << "track 2's editor never showed the notice";

        firstEditor.reset();
        ASSERT_FALSE (loop.isTicking()) << "the host double no longer stops its timer as the host does";

        auto& window = secondEditor->hostWindow();
        const auto uncovered = paintedPicture (loop, window, covered);
        ASSERT_GT (EmbeddingHostWindow::differingFraction (uncovered, covered), 0.5f)
            << "track 2's editor, left shown, never painted again or kept the notice";

        // Filter Cutoff's knob, dragged up.
        second->forgetTold();
        const auto pump = [&] { runHostUntil (loop, [end = Time::getMillisecondCounter() + 60] { return Time::getMillisecondCounter() > end; }); };
        ASSERT_TRUE (window.drag ({ 377, 220 }, { 377, 120 }, pump)) << "the X server or the system has no test extension";
        EXPECT_TRUE (runHostUntil (loop, [&] { return ! second->told().edits.empty(); }))
            << "a drag in track 2's editor reached nothing";

        secondEditor.reset();
        second.reset();
        first.reset();
    }
}
