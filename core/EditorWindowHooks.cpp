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

EditorWindowHooks::Call& EditorWindowHooks::tornDownCall() noexcept
{
    static Call call = nullptr;
    return call;
}

void EditorWindowHooks::install (Call inHostWindow, Call gone, Call tornDown) noexcept
{
    inHostWindowCall() = inHostWindow;
    goneCall() = gone;
    tornDownCall() = tornDown;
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

void EditorWindowHooks::editorTornDown (const void* editor)
{
    if (auto call = tornDownCall())
        call (editor);
}
