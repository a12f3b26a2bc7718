/* Closes the top-level windows of one process as a window manager's close button does: a
 * WM_DELETE_WINDOW message to each mapped window whose _NET_WM_PID is that process and that
 * takes the message, for tests of what the application does when its window is closed.
 * Usage: vur-rovu-test-close PID (DISPLAY names the screen). Exits 0 once at least one window
 * was asked, 1 when the display cannot be opened, 3 when no such window is there. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>

static int takes_delete(Display* display, Window window, Atom delete_window) {
  Atom* protocols = NULL;
  int count = 0;
  int found = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) != 0) {
    for (int i = 0; i < count; i++) found |= protocols[i] == delete_window;
    XFree(protocols);
  }
  return found;
}

static long pid_of(Display* display, Window window, Atom wm_pid) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = NULL;
  long pid = -1;
  if (XGetWindowProperty(display, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                         &after, &data) == Success &&
      data != NULL) {
    if (type == XA_CARDINAL && format == 32 && items == 1) pid = (long)*(unsigned long*)data;
    XFree(data);
  }
  return pid;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long pid = atol(argv[1]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  const Atom wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);

  Window root_return = 0;
  Window parent = 0;
  Window* children = NULL;
  unsigned int count = 0;
  int asked = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) !=
      0) {
    for (unsigned int i = 0; i < count; i++) {
      XWindowAttributes attributes;
      if (XGetWindowAttributes(display, children[i], &attributes) == 0) continue;
      if (attributes.map_state != IsViewable) continue;
      if (pid_of(display, children[i], wm_pid) != pid) continue;
      if (!takes_delete(display, children[i], delete_window)) continue;
      XEvent event = {0};
      event.xclient.type = ClientMessage;
      event.xclient.window = children[i];
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = (long)delete_window;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, children[i], False, NoEventMask, &event);
      asked++;
    }
    XFree(children);
  }
  XSync(display, False);
  XCloseDisplay(display);
  printf("%d\n", asked);
  return asked > 0 ? 0 : 3;
}
