// Benchmarks of the library's bank work: a received bank dump written into
// the 128 slot files, and the bank table read back from them.
#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "BankImage.h"
#include "HardwareBank.h"
#include "TestHome.h"

using namespace juce;

namespace
{
    // Builds a zero-filled bank of BankImage::size bytes: the preset header at the start, byte 3
    // set to 0x01, then for each slot the 348 bytes that begin 32 bytes into a named preset's
    // image, copied to that slot's offset.
    MemoryBlock benchBank()
    {
        MemoryBlock bank ((size_t) BankImage::size, true);
        bank.copyFrom (SysexReader::presetHeader, 0, SysexReader::headerSize);
        bank[3] = 0x01;

        for (int i = 0; i < BankImage::numSlots; ++i)
        {
            SysexReader preset;
            preset.setPresetName ("Bench " + String (i));
            preset.fillMemoryFromPreset();
            bank.copyFrom (static_cast<const uint8*> (preset.getImage().getData()) + 32, BankImage::slotOffset (i), 348);
        }

        // The last byte is 0xF7, the MIDI end-of-exclusive byte.
        bank[(size_t) BankImage::size - 1] = (char) 0xF7;
        return bank;
    }

    File benchFolder()
    {
        return TestHome::getHome().getChildFile ("bench bank");
    }
}

static void WriteBankDumpIntoSlotFiles (benchmark::State& state)
{
    const auto bank = benchBank();
    const auto folder = benchFolder();

    // Every pass writes the same bank into the same folder, so passes after the first overwrite
    // existing files.
    for (auto _ : state)
        benchmark::DoNotOptimize (BankImage::writeSlotFiles (folder, bank));
}
BENCHMARK (WriteBankDumpIntoSlotFiles)->Unit (benchmark::kMillisecond);

static void LoadBankTableFromSlotFiles (benchmark::State& state)
{
    const auto folder = benchFolder();
    // The slot files are written once before timing, so the loop times only reading them back into
    // the table.
    BankImage::writeSlotFiles (folder, benchBank());
    HardwareBank table (nullptr);
    table.setSize (241, 444);

    for (auto _ : state)
    {
        table.loadData (folder);
        benchmark::DoNotOptimize (table.numRows);
    }
}
BENCHMARK (LoadBankTableFromSlotFiles)->Unit (benchmark::kMillisecond);
