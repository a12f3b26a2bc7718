/* Answers the native open dialog as a user at the keyboard would, for the shell's end-to-end
 * tests: waits for a top-level window titled TITLE to be mapped, gives it the keyboard focus,
 * then types Control+L (the dialog's location entry), PATH and Return through the XTEST
 * extension, and Return again while the dialog stays open (below). Usage: vur-rovu-test-pick
 * TITLE PATH (DISPLAY names the screen). Prints "typed" once the path is sent and "closed" once
 * the window went; exits 0 then, 1 on a failure. PATH must be printable ASCII. */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* A window may go between being listed and being asked about: not an error here. */
static int ignore_errors(Display* display, XErrorEvent* event) {
  (void)display;
  (void)event;
  return 0;
}

static int titled(Display* display, Window window, const char* title) {
  char* name = NULL;
  int same = 0;
  if (XFetchName(display, window, &name) != 0 && name != NULL) {
    same = strcmp(name, title) == 0;
    XFree(name);
  }
  return same;
}

static int viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

/* A mapped child of the root titled `title`, or 0. */
static Window find_mapped(Display* display, const char* title) {
  Window root = 0;
  Window parent = 0;
  Window* children = NULL;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return 0;
  }
  for (unsigned i = 0; i < count && found == 0; ++i) {
    if (titled(display, children[i], title) && viewable(display, children[i])) found = children[i];
  }
  if (children != NULL) XFree(children);
  return found;
}

static long long monotonic_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Whether `window` stops being viewable within `ms` milliseconds. */
static int closed_within(Display* display, Window window, int ms) {
  const long long end = monotonic_ms() + ms;
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    if (!viewable(display, window)) return 1;
    const long long left = end - monotonic_ms();
    if (left <= 0) return 0;
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, (int)left);
  }
}

static void key(Display* display, KeyCode code, Bool down) {
  XTestFakeKeyEvent(display, code, down, CurrentTime);
}

/* One key, with Shift held when the symbol is on the key's second level. */
static int press(Display* display, KeySym symbol, int with_control) {
  const KeyCode code = XKeysymToKeycode(display, symbol);
  if (code == 0) return 0;
  const int shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  if (with_control) key(display, control, True);
  if (shifted) key(display, shift, True);
  key(display, code, True);
  key(display, code, False);
  if (shifted) key(display, shift, False);
  if (with_control) key(display, control, False);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* title = argv[1];
  const char* path = argv[2];
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) return 1;
  XSetErrorHandler(ignore_errors);
  /* Listen first, then look: a window mapped in between is still seen. */
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  Window dialog = find_mapped(display, title);
  while (dialog == 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify && titled(display, event.xmap.window, title)) {
      dialog = event.xmap.window;
    }
  }
  XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
  if (!press(display, XK_l, 1)) return 1;
  for (const char* at = path; *at != '\0'; ++at) {
    const unsigned char c = (unsigned char)*at;
    if (c < 0x20 || c > 0x7e || !press(display, (KeySym)c, 0)) return 1;
  }
  XSync(display, False);
  printf("typed\n");
  fflush(stdout);
  /* The dialog keeps Open insensitive until its main loop has looked at the typed location
   * (150 ms after the last change; on a loaded machine much later), and a Return before that
   * does nothing, as it does for a quick typist. So, as a user who saw nothing happen, press it
   * again while the dialog stays open, waiting twice as long each time: a Return that was taken
   * may still be checking that the file exists, and another one starts that check over. */
  int wait_ms = 1000;
  while (viewable(display, dialog)) {
    if (!press(display, XK_Return, 0)) return 1;
    XSync(display, False);
    if (closed_within(display, dialog, wait_ms)) break;
    if (wait_ms < 16000) wait_ms *= 2;
  }
  printf("closed\n");
  fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
