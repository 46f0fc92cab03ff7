/*
 * Keeps one process-wide broadcaster. getInstance makes it on first use and deleteInstance
 * destroys it, both under one static lock. The destructor drops every listener and clears the
 * static pointer if it still names this object.
 */
#include "PluginMultipleInstanceHandler.h"

using namespace juce;

CriticalSection PluginMultipleInstanceHandler::_singletonLock;
PluginMultipleInstanceHandler* PluginMultipleInstanceHandler::instance = nullptr;
// True only while the constructor runs, so a getInstance re-entered on that thread returns nullptr
// instead of building a second broadcaster.
bool PluginMultipleInstanceHandler::createInProgress = false;

PluginMultipleInstanceHandler::~PluginMultipleInstanceHandler()
{
    removeAllActionListeners();
    clearSingletonInstance();
}

PluginMultipleInstanceHandler* PluginMultipleInstanceHandler::getInstance()
{
    const ScopedLock sl (_singletonLock);

    if (instance == nullptr && ! createInProgress)
    {
        createInProgress = true;
        instance = new PluginMultipleInstanceHandler();
        createInProgress = false;
    }

    return instance;
}

void PluginMultipleInstanceHandler::deleteInstance()
{
    const ScopedLock sl (_singletonLock);

    if (auto* old = instance)
    {
        instance = nullptr;
        delete old;
    }
}

bool PluginMultipleInstanceHandler::exists()
{
    const ScopedLock sl (_singletonLock);
    return instance != nullptr;
}

void PluginMultipleInstanceHandler::clearSingletonInstance()
{
    if (instance == this)
        instance = nullptr;
}
