// A stand-in for the editor the overlays lie on: 880 x 620, with a library
// page that records the commands it is given and a receive-bank button that
// counts its clicks. Key presses are passed on to a preset selector, as the
// editor does.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "EditorLibraryAccess.h"
#include <functional>

struct StandInLibraryPage : juce::Component
{
    void handleCommandMessage (int command) override
    {
        commands.add (command);

        if (onCommand != nullptr)
            onCommand (command);
    }

    juce::Array<int> commands;
    std::function<void (int)> onCommand;
};

struct StandInEditor : juce::Component, EditorLibraryAccess
{
    explicit StandInEditor (bool withLibraryPage = true)
    {
        setBounds (0, 0, 880, 620);
        receiveBank.onClick = [this] { ++receiveBankClicks; };

        if (withLibraryPage)
            library = std::make_unique<StandInLibraryPage>();
    }

    juce::Component* getLibraryPage() override           { return library.get(); }
    juce::Button* getReceiveBankButton() override        { return library != nullptr ? &receiveBank : nullptr; }

    bool keyPressed (const juce::KeyPress& key) override
    {
        return forwardKeysTo != nullptr && forwardKeysTo->keyPressed (key);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }

    std::unique_ptr<StandInLibraryPage> library;
    juce::TextButton receiveBank { "receive bank" };
    int receiveBankClicks = 0;
    juce::Component* forwardKeysTo = nullptr;
};
