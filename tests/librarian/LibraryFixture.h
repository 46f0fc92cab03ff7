// A processor on the simulated instrument with its library page, the page's
// progress overlay and scripted dialogs. Time is stepped by calling the
// page's timer callbacks.
#pragma once

#include <gtest/gtest.h>
#include "PanelLibrarian.h"
#include "PluginProcessor.h"
#include "ProgressWindow.h"
#include "WriteHardwareBankToDisk.h"
#include "BankImage.h"
#include "SimulatedDulox.h"
#include "MidiOutputSender.h"
#include "PostedMessages.h"
#include "ScriptedDialogs.h"
#include "TestHome.h"

struct LibraryFixture : ::testing::Test
{
    void SetUp() override
    {
        TestHome::wipeConfig();
        HostInfo::setOverride ({}, {});
        OrvoPluginAudioProcessor::setActiveInstanceId (-1);
        processor = std::make_unique<PluginAudioProcessor>();
        makePage();
        dulox.clearReceived();
    }

    void TearDown() override
    {
        pumpFor (20);   // replies still on their way
        closePage();
        processor.reset();
        HostInfo::setOverride ({}, {});
    }

    void makePage()
    {
        page = std::make_unique<PanelLibrarian> (processor.get());
        page->progressWindow = std::make_unique<ProgressWindow> (processor.get());
        page->progressWindow->setVisible (false);
        page->setDialogs (&dialogs);
        page->onWarnAboutSync = [this] { ++syncWarnings; };
    }

    void closePage()
    {
        // The page stops listening to the processor as it goes.
        page.reset();
    }

    // Waits for an event, not for a time: the time-out only bounds a test
    // that has already failed. A transfer that writes the whole bank folder
    // syncs each of its 128 files to the disk, and each sync waits for what
    // other programs have written: on a disk busy with builds that took over
    // a minute.
    static bool pumpUntil (std::function<bool()> done, int timeoutMs = 300000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    // Runs the loop for a while and until what was posted so far has been
    // handled, however long that takes on a busy machine.
    static void pumpFor (int ms)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
        EXPECT_TRUE (PostedMessages::pumpUntilHandled());
    }

    static bool pumpPosted() { return PostedMessages::pumpUntilHandled(); }

    // Waits until what the processor sent reached the instrument and the
    // instrument handled it and delivered its replies; the processor takes
    // a reply on the instrument's thread as it arrives.
    bool instrumentQuiet()
    {
        return MidiOutputSender::waitUntilAllSent (60000) && dulox.waitUntilIdle (60000);
    }

    HardwareBank& bank() { return *page->hardwareBank; }
    juce::File bankFolder() { return processor->hardwareBankFolder; }   // the bank table's folder, also while no page exists
    juce::Label& status() { return *bank().statusLabel; }
    bool overlayShown() { return page->progressWindow->isVisible(); }

    // GET up to the request of the bank: the instrument has answered. Asked
    // about slots with unsent changes, the user goes on.
    void connectAndRequestBank()
    {
        dialogs.questionAnswer = 1;
        page->getBank_k->triggerClick();
        ASSERT_TRUE (pumpUntil ([this] { return page->bankConversation->isTimerRunning (BankConversation::connectTimer); }));
        ASSERT_TRUE (pumpUntil ([this] { return page->hardwareAnswered.load(); }));
        page->bankConversation->timerCallback (BankConversation::connectTimer);
    }

    // Delivers a message as the instrument would, through the processor.
    void deliver (const juce::MidiMessage& m) { processor->handleIncomingMidiMessage (nullptr, m); }

    static juce::MidiMessage sysex (const juce::MemoryBlock& bytes) { return juce::MidiMessage (bytes.getData(), (int) bytes.getSize()); }

    // A bank image as the instrument sends it, slot i holding preset "Bank i".
    static juce::MemoryBlock makeBankDump (const juce::String& prefix = "Bank ")
    {
        juce::MemoryBlock bank ((size_t) BankImage::size, true);
        bank.copyFrom (SysexReader::presetHeader, 0, SysexReader::headerSize);
        bank[3] = 0x01;
        bank[4] = 0x01;

        for (int i = 0; i < BankImage::numSlots; ++i)
        {
            auto preset = SimulatedDulox::makePreset (prefix + juce::String (i), i % 32);
            preset.fillMemoryFromPreset();
            bank.copyFrom (static_cast<const juce::uint8*> (preset.getImage().getData()) + SysexReader::headerSize,
                           BankImage::slotOffset (i), (size_t) BankImage::slotDataSize);
        }

        bank[(size_t) BankImage::size - 1] = (char) 0xF7;
        return bank;
    }

    // The 128 slot files of a bank dump, as the editor writes them, but
    // without waiting for each to reach the disk: a fixture, not the code
    // under test, and a test writes thousands of them.
    static void writeSlotFixtures (const juce::File& folder, const juce::MemoryBlock& dump)
    {
        ASSERT_TRUE (folder.createDirectory());

        for (int slot = 0; slot < BankImage::numSlots; ++slot)
        {
            const auto image = BankImage::slotFileImage (dump, slot);
            ASSERT_TRUE (folder.getChildFile (BankImage::slotFileName (slot)).replaceWithData (image.getData(), image.getSize()));
        }
    }

    void writeSlotFiles (const juce::MemoryBlock& dump) { writeSlotFixtures (bankFolder(), dump); bank().reloadFolder(); }

    int countReceived (std::function<bool (const juce::MidiMessage&)> match)
    {
        int n = 0;

        for (auto& m : dulox.received())
            n += match (m) ? 1 : 0;

        return n;
    }

    static bool isSysex (const juce::MidiMessage& m, std::initializer_list<int> start)
    {
        if (! m.isSysEx() || m.getRawDataSize() < (int) start.size())
            return false;

        int i = 0;

        for (auto b : start)
            if (m.getRawData()[i++] != b)
                return false;

        return true;
    }

    SimulatedDulox dulox;
    std::unique_ptr<PluginAudioProcessor> processor;
    std::unique_ptr<PanelLibrarian> page;
    ScriptedDialogs dialogs;
    int syncWarnings = 0;
};
