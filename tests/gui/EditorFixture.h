// A processor with fake ports and an editor on it, the dialogs answered by
// the test, and a record of what the host is told.
#pragma once

#include "ProcessorFixture.h"
#include "PluginAudioProcessorEditor.h"
#include "PanelPreferences.h"
#include "PanelMain.h"
#include "PanelUnderTheWood.h"
#include "PanelExtended.h"
#include "PanelLibrarian.h"
#include "WarningWindow.h"
#include "PresetSelector.h"
#include "ScriptedDialogs.h"
#include "GuiTestHelpers.h"

// What the host hears: parameter changes and gestures, in order.
struct HostLog : juce::AudioProcessorListener
{
    struct Event { char kind; int index; float value; };   // 'v' value, 'b' begin, 'e' end

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override   { add ({ 'v', index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override   { add ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override     { add ({ 'e', index, 0.0f }); }

    void add (Event e) { const juce::ScopedLock sl (lock); events.push_back (e); }
    std::vector<Event> take() { const juce::ScopedLock sl (lock); auto e = events; events.clear(); return e; }

    juce::CriticalSection lock;
    std::vector<Event> events;
};

struct EditorFixture : ProcessorFixture
{
    void SetUp() override
    {
        PluginAudioProcessorEditor::setPresencePipeName ("dulox-editor-test-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
        PluginAudioProcessorEditor::setDialogsForNewEditors (&dialogs);
        ProcessorFixture::SetUp();
        processor->addListener (&host);
    }

    void TearDown() override
    {
        editor.reset();
        processor->removeListener (&host);
        ProcessorFixture::TearDown();
        PluginAudioProcessorEditor::setDialogsForNewEditors (nullptr);
    }

    void openEditor()
    {
        editor.reset (static_cast<PluginAudioProcessorEditor*> (processor->createEditor()));
    }

    // A direct child of the page with that component name.
    template <typename T>
    static T* find (juce::Component* page, const juce::String& name)
    {
        for (auto* c : page->getChildren())
            if (c->getName() == name)
                if (auto* t = dynamic_cast<T*> (c))
                    return t;

        return nullptr;
    }

    std::vector<juce::String> sentHex() { return GuiTestHelpers::hex (ports.takeSent()); }

    ScriptedDialogs dialogs;
    HostLog host;
    std::unique_ptr<PluginAudioProcessorEditor> editor;
};
