/*
 * Keeps the two installed callbacks in function-local statics and forwards each editor event to
 * its callback when one is set.
 */
#include "EditorWindowHooks.h"

EditorWindowHooks::Call& EditorWindowHooks::inHostWindowCall() noexcept
{
    static Call call = nullptr;
    return call;
}

EditorWindowHooks::Call& EditorWindowHooks::goneCall() noexcept
{
    static Call call = nullptr;
    return call;
}

void EditorWindowHooks::install (Call inHostWindow, Call gone) noexcept
{
    // Passing null for either removes that hook, so its later calls do nothing.
    inHostWindowCall() = inHostWindow;
    goneCall() = gone;
}

void EditorWindowHooks::editorInHostWindow (const void* editor)
{
    if (auto call = inHostWindowCall())
        call (editor);
}

void EditorWindowHooks::editorGone (const void* editor)
{
    if (auto call = goneCall())
        call (editor);
}

