// Help for a topic: the suite's launcher with the topic's page, or a full-width
// viewer over the topic's help text file with scrolling and in-line highlighting.
#pragma once

#include <string>
#include <vector>

namespace korvidan {

// Shows the help of a topic (a file name without extension) and returns when the
// user leaves the viewer, or when the launcher has ended on platform "WIN".
void ShowHelp(const std::string& topic);

// The help text file of a topic, relative to the installation folder, and the topic
// of the general help that F1 opens from any other.
std::string HelpFilePath(const std::string& topic);
std::string GeneralHelpTopic();

// The Catalan texts of the viewer's messages, as passed to Translate.
std::vector<std::string> HelpViewerMessages();

}  // namespace korvidan
