#include "output/firewall_script.h"

#include <filesystem>

#include "output/output_file.h"
#include "ui/form_data.h"

namespace orvex {

void scriptButtonClicked(ProgramState& state, const Window& window) {
    WindowControls& controls = window.controls;
    if (controls.rowCount() <= 0) {
        return;
    }
    // The desktop folder is the platform's answer on this thread; the worker gets the folder.
    std::filesystem::path folder = outputFolder(window.dialogs);
    // The slot stops a running script worker before it starts the new one.
    startWorker(state.scriptThread, [&controls, folder = std::move(folder)](std::stop_token stop) {
        buildFirewallScript(controls, folder, stop);
    });
}

void buildFirewallScript(WindowControls& window, const std::filesystem::path& outputFolder,
                         std::stop_token stop) {
    if (stop.stop_requested()) {
        return;
    }
    window.setEditText(Control::IP_编辑框, "# !/bin/bash");

    const int rows = window.rowCount();
    Text rules;
    bool ipv6 = false;
    for (int row = 0; row < rows; ++row) {
        if (stop.stop_requested()) {
            return;
        }
        if (window.checkState(row) == 1) {
            // An IPv6 address (the only addresses with a colon) is dropped by ip6tables.
            const Text address = window.cellText(row, kAddressColumn);
            const bool v6 = address.find(':') != Text::npos;
            ipv6 = ipv6 || v6;
            rules += v6 ? "ip6tables -I INPUT -s " : "iptables -I INPUT -s ";
            rules += address;
            rules += " -j DROP\r\n";
        }
    }
    if (stop.stop_requested()) {
        return;
    }
    Text services = "\r\nservice iptables save\r\nservice iptables restart";
    if (ipv6) {
        services += "\r\nservice ip6tables save\r\nservice ip6tables restart";
    }
    window.appendEditText(Control::IP_编辑框, "\r\n" + rules + services);

    const Text script = replaceAll(window.editText(Control::IP_编辑框), "\r\n", "\n");
    if (stop.stop_requested()) {
        return;
    }
    std::filesystem::path file;
    if (const std::error_code error = writeOutputFile(outputFolder, "iptables.sh", script, file)) {
        // A worker shows no message box (only the user-interface thread may), so the failure
        // is noted in the box itself, as a comment that keeps the script runnable.
        if (!stop.stop_requested()) {
            window.appendEditText(
                Control::IP_编辑框,
                "\r\n# " + replaceAll(writeFailureText(file, error), "\r\n", "\r\n# "));
        }
    }
}

}  // namespace orvex
