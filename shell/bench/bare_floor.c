/* The floor for the shell's benchmark: a bare WebKitGTK window with a plain script-message
 * handler (with reply), running the same page script as the shell benchmark app. With
 * --automation it can be driven by WebKitWebDriver, launched as the shell is, and then stays
 * open after its round trips so that the driver can read the page's paint timing. */
#include <stdio.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>bench<script>\n"
    "const h = window.webkit.messageHandlers.floor;\n"
    "(async () => {\n"
    "  await h.postMessage('first');\n"
    "  await h.postMessage('ready');\n"
    "  const n = 2000;\n"
    "  const t0 = performance.now();\n"
    "  for (let i = 0; i < n; i++) await h.postMessage('ping');\n"
    "  const t1 = performance.now();\n"
    "  h.postMessage('result:' + ((t1 - t0) * 1000 / n));\n"
    "})();\n"
    "</script></body></html>\n";

static gboolean automated = FALSE;
static GtkWidget* view = NULL;

static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  (void)manager;
  (void)data;
  char* text = jsc_value_to_string(value);
  if (strcmp(text, "ready") == 0) {
    printf("ready\n");
    fflush(stdout);
  } else if (strncmp(text, "result:", 7) == 0) {
    printf("roundtrip_us %s\n", text + 7);
    fflush(stdout);
    if (!automated) gtk_main_quit();
  }
  g_free(text);
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "pong");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static WebKitWebView* on_create_web_view(WebKitAutomationSession* session, gpointer data) {
  (void)session;
  (void)data;
  return WEBKIT_WEB_VIEW(view);
}

static void on_automation(WebKitWebContext* context, WebKitAutomationSession* session,
                          gpointer data) {
  (void)context;
  (void)data;
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-floor");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), NULL);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--automation") == 0) automated = TRUE;
  }
  if (automated) {
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation), NULL);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", NULL);
  g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_message),
                   NULL);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content,
                                 "is-controlled-by-automation", automated, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
