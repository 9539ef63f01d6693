#pragma once

#include <cstdint>
#include <string>

namespace tavrel {

// One blog post of the four that publish the version and the name tables.
struct BlogPost {
    std::string uin;
    std::string blogId;
};

// Every value the program leaves to its installation. Hosts are "name" or "name:port", without
// a scheme.
struct Config {
    std::string signInHost;   // the platform's web sign-in page
    std::string gameWebHost;  // landing pages, award and event endpoints
    std::string loginCgiHost; // the game's login CGI
    std::string blogHost;     // the four blog posts
    BlogPost versionPost;
    BlogPost mapPost;
    BlogPost petPost;
    BlogPost skillPost;
    std::string resourceHost; // pet icons and avatar layers
    std::string zoneAddress;  // IPv4, dotted
    std::uint16_t zonePort = 443;
    std::string zoneHostName; // the Host line of the gateway header
    std::string workDir;      // settings and caches
};

} // namespace tavrel
