#include "MainComponent.h"

MainComponent::MainComponent()
{
    setSize (1024, 414);

    // The editor keeps its own fixed size at the top-left corner.
    editor.reset (processor.createEditor());
    addAndMakeVisible (editor.get());
}

MainComponent::~MainComponent()
{
    editor.reset();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void MainComponent::resized()
{
}
