// Before the application object, on Qt's Wayland client before 6.8: whether the compositor
// decorates Qt's windows itself, asked as Qt asks, with an unmapped toplevel of a connection of
// its own.
#include "StartDefences.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <cstdint>
#include <cstring>
#include <wayland-client.h>

namespace korvel {

namespace {

struct Globals {
    wl_compositor* compositor = nullptr;
    xdg_wm_base* shell = nullptr;
    zxdg_decoration_manager_v1* decorations = nullptr;
};

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
        globals->compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
        globals->shell =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
        globals->decorations = static_cast<zxdg_decoration_manager_v1*>(
            wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
    }
}

void withdrawn(void* /*data*/, wl_registry* /*registry*/, std::uint32_t /*name*/) {}

constexpr wl_registry_listener RegistryListener{announced, withdrawn};

void pinged(void* /*data*/, xdg_wm_base* shell, std::uint32_t serial) {
    xdg_wm_base_pong(shell, serial);
}

constexpr xdg_wm_base_listener ShellListener{pinged};

struct Answer {
    bool configured = false; // the surface's first configure, which ends the compositor's answer
    std::uint32_t mode = 0;  // the decoration's mode, 0 while none came
};

void surfaceConfigured(void* data, xdg_surface* /*surface*/, std::uint32_t /*serial*/) {
    static_cast<Answer*>(data)->configured = true;
}

constexpr xdg_surface_listener SurfaceListener{surfaceConfigured};

void decorationConfigured(void* data, zxdg_toplevel_decoration_v1* /*decoration*/,
                          std::uint32_t mode) {
    static_cast<Answer*>(data)->mode = mode;
}

constexpr zxdg_toplevel_decoration_v1_listener DecorationListener{decorationConfigured};

bool askCompositor(wl_display* display) {
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &RegistryListener, &globals);
    if (wl_display_roundtrip(display) < 0) {
        return false;
    }
    bool serverSide = false;
    // Without a decoration manager Qt draws its own title bar: nothing to ask.
    if (globals.compositor != nullptr && globals.shell != nullptr &&
        globals.decorations != nullptr) {
        xdg_wm_base_add_listener(globals.shell, &ShellListener, nullptr);
        Answer answer;
        wl_surface* surface = wl_compositor_create_surface(globals.compositor);
        xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(globals.shell, surface);
        xdg_surface_add_listener(shellSurface, &SurfaceListener, &answer);
        xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
        zxdg_toplevel_decoration_v1* decoration =
            zxdg_decoration_manager_v1_get_toplevel_decoration(globals.decorations, toplevel);
        zxdg_toplevel_decoration_v1_add_listener(decoration, &DecorationListener, &answer);
        // The initial commit, with no buffer: the compositor answers with a configure and maps
        // nothing.
        wl_surface_commit(surface);
        // The configure answers the commit; a second round trip for what it set off.
        for (int trip = 0; trip < 2 && !answer.configured; ++trip) {
            if (wl_display_roundtrip(display) < 0) {
                break;
            }
        }
        serverSide =
            answer.configured && answer.mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE;
        zxdg_toplevel_decoration_v1_destroy(decoration);
        xdg_toplevel_destroy(toplevel);
        xdg_surface_destroy(shellSurface);
        wl_surface_destroy(surface);
    }
    if (globals.decorations != nullptr) {
        zxdg_decoration_manager_v1_destroy(globals.decorations);
    }
    if (globals.shell != nullptr) {
        xdg_wm_base_destroy(globals.shell);
    }
    if (globals.compositor != nullptr) {
        wl_compositor_destroy(globals.compositor);
    }
    wl_registry_destroy(registry);
    // Everything destroyed reaches the compositor before the connection goes.
    wl_display_roundtrip(display);
    return serverSide;
}

} // namespace

bool compositorDecoratesWindows() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        return false;
    }
    const bool serverSide = askCompositor(display);
    wl_display_disconnect(display);
    return serverSide;
}

} // namespace korvel
