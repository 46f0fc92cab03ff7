// Suppresses the echo of parameter changes that some hosts send straight back
// after the instrument itself moved a parameter.
#pragma once

class OrvoPluginAudioProcessor;

class OrvoAbletonVSTAutomationLoopFixer
{
public:
    explicit OrvoAbletonVSTAutomationLoopFixer (OrvoPluginAudioProcessor& p) : processor (p) {}

private:
    OrvoPluginAudioProcessor& processor;
};
