#pragma once

#include <string>

// The node as a Windows service: installed to start at boot, run under the service control
// manager, the node's lines written to a log file, as the Linux node runs under systemd.
namespace service {

// Registers the service to run the program at `program` with `arguments` (already quoted for a
// command line) at boot. Returns the exit status.
int Install(const std::wstring& program, const std::wstring& arguments);
// Reserves the page's address (as "http://127.0.0.1:8512/") for the service's account: http.sys
// lets only administrators listen at an address that no reservation gives. False, said, when the
// system refuses.
bool ReservePage(const std::wstring& url);
// Stops the service where it runs, and removes it. Returns the exit status.
int Remove();

// Runs the service for the service control manager that started this process: the program at
// `program` as the headless node with `arguments` (quoted), supervised until a stop. Returns the
// exit status.
int Run(const std::wstring& program, const std::wstring& arguments);

}  // namespace service
