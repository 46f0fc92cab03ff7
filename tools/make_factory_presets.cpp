// Builds "Factory Presets.zip" from the readable table factory_presets.csv:
// one line per preset with its number, name, category and the real value of
// every sound parameter (14-bit word for continuous parameters, item index for
// lists). Each preset goes through the editor's own codec.
//
//   make_factory_presets <factory_presets.csv> <output zip>

#include "OrvoConverters.h"
#include "OrvoParametersManager.h"
#include "SysexReader.h"
#include "BinaryData.h"

#include <iostream>

using namespace juce;

// Reads a semicolon-separated table, turns each data row into a preset image through SysexReader,
// and stores each image as a .syx entry under a "Factory Presets/" folder in a zip. The first row
// that is not blank and not a "#" comment is the header; from its fourth column on, each name is
// looked up in the OrvoParametersManager built from the embedded PARAMETERS_csv. That lookup gives
// the word index, type and range for the column. Any bad row ends the run through fail with status
// 1. The output file is touched only after the whole archive has been built in memory.
static int fail (const String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

int main (int argc, char** argv)
{
    if (argc != 3)
        return fail ("usage: make_factory_presets <factory_presets.csv> <output zip>");

    // Relative arguments resolve against the working directory; absolute paths are used as given.
    const File table (File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const File output (File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    OrvoParametersManager parameters (BinaryData::PARAMETERS_csv, BinaryData::PARAMETERS_csvSize);

    StringArray lines;
    table.readLines (lines);

    StringArray header;
    ZipFile::Builder builder;
    const Time fixedTime (2024, 0, 1, 12, 0);   // reproducible archives
    std::vector<std::unique_ptr<MemoryBlock>> images;
    StringArray names;

    // An empty entry whose name ends in a slash records the folder itself, stored with compression
    // level 0.
    builder.addEntry (new MemoryInputStream (nullptr, 0, false), 0, "Factory Presets/", fixedTime);

    for (auto& rawLine : lines)
    {
        const auto line = rawLine.trimEnd();

        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        StringArray fields;
        fields.addTokens (line, ";", {});

        if (header.isEmpty())
        {
            header = fields;
            continue;
        }

        // Every row needs exactly as many fields as the header, so each value stays under its
        // column's parameter.
        if (fields.size() != header.size())
            return fail ("wrong field count: " + line);

        SysexReader preset;
        preset.preset[0] = (uint16) fields[0].getIntValue();

        const auto name = fields[1];

        // A name is refused if it is too long or if createLegalPresetName would change it, so it
        // is never silently renamed.
        if (name.length() > SysexReader::nameLength || OrvoConverters::createLegalPresetName (name) != name)
            return fail ("not a legal preset name: " + name);

        if (names.contains (name))
            return fail ("duplicate preset name: " + name);

        names.add (name);
        preset.setPresetName (name);
        preset.setPresetCategory (fields[2].getIntValue());

        for (int c = 3; c < header.size(); ++c)
        {
            const int row = parameters.getParameterIDFromName (header[c]);

            if (row < 0)
                return fail ("unknown parameter: " + header[c]);

            // StructureID is the index of the parameter's 16-bit word in preset.
            const int word = parameters.getProperty (row, "StructureID").toString().getIntValue();
            const int value = fields[c].getIntValue();
            const bool continuous = parameters.getProperty (row, "Type").toString() == "float";
            // A continuous value is a 14-bit word, 0..16383; a list takes an item index from 0 to
            // getMax, e.g. 0..3 when the maximum is 3.
            const int maximum = continuous ? 16383 : (int) parameters.getMax (row);

            if (value < 0 || value > maximum)
                return fail ("value out of range: " + name + " " + header[c]);

            preset.preset[(size_t) word] = (uint16) value;
        }

        // Runs once every word is set and before getImage copies the image.
        preset.fillMemoryFromPreset();
        // The streams reference these blocks without copying them, so images must outlive
        // writeToStream.
        images.push_back (std::make_unique<MemoryBlock> (preset.getImage()));
        builder.addEntry (new MemoryInputStream (*images.back(), false), 9,
                          "Factory Presets/" + name + ".syx", fixedTime);
    }

    if (names.size() != 50)
        return fail ("expected 50 presets, found " + String (names.size()));

    MemoryOutputStream zip;

    if (! builder.writeToStream (zip, nullptr))
        return fail ("could not build the archive");

    if (! output.replaceWithData (zip.getData(), zip.getDataSize()))
        return fail ("could not write " + output.getFullPathName());

    std::cout << "wrote " << names.size() << " presets, " << zip.getDataSize() << " bytes" << std::endl;
    return 0;
}
