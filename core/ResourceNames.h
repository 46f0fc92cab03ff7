// The rule that turns a resource's file name into its identifier in the
// generated BinaryData table: blanks and points become underscores, then every
// character that is not an ASCII letter, a digit or an underscore is dropped.
#pragma once

#include <juce_core/juce_core.h>

struct ResourceNames
{
    static juce::String identifierForFileName (const juce::String& fileName)
    {
        return fileName.replaceCharacters (" .", "__")
                       .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    }
};
