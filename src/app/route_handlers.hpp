#pragma once
// The handlers of the routes, each in the file of its feature.
#include <string>

#include "app/exchange.hpp"
#include "app/request_target.hpp"
#include "core/json.hpp"

namespace kestrin::app {

class Server;

void get_state(Server& server, Exchange& exchange);
void get_health(Server& server, Exchange& exchange);
// `name` is one of the shipped front-end files ("index.html", "app.js", ...).
void get_web_file(Server& server, Exchange& exchange, const std::string& name);

void post_backup(Server& server, Exchange& exchange, const Json& body);
void post_quit(Server& server, Exchange& exchange, const Json& body);

}  // namespace kestrin::app
