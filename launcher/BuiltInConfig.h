#pragma once
// The values of the launcher's configuration block (launcher/ConfigBlock.h), as this program
// holds them: the build's settings, or what configure-launcher wrote over them.
#include <string>
#include <vector>

std::string BuiltInScheme();        // "http" or "https"
std::string BuiltInHost();          // host[:port]
std::string BuiltInPublicKey();     // "" when the lists are not signed
std::string BuiltInShortcutName();
std::vector<std::string> BuiltInMirrors();  // host[:port] of each mirror of the update server
std::string BuiltInChannel();       // the channel of the signed lists taken; "live" unless set
bool BuiltInNewsScripts();          // whether the news page may run scripts
