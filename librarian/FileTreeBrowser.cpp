#include "FileTreeBrowser.h"

using namespace juce;

FileTreeBrowser::FileTreeBrowser (DirectoryContentsList& list)
    : FileTreeComponent (list)
{
}

FileTreeBrowser::~FileTreeBrowser() = default;

void FileTreeBrowser::setIsDraggedOverBackground (bool isOver)
{
    isDraggedOverBackground = isOver;
    repaint();
}
