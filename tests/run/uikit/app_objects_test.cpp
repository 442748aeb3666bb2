// The application, device and screen, view controllers and their views,
// alerts that answer at once, skipped movies and images.

#include <gtest/gtest.h>

#include "objc/nib.h"
#include "objc/objc_text.h"
#include "uikit/uikit_methods.h"
#include "uikit_fixture.h"

namespace zuk::run {
namespace {

std::string text_of(UikitFixture& f, uint32_t object) { return string_of_object(f.state, object).value_or("<none>"); }

TEST(UikitAppObjects, TheDeviceAndTheScreenAreAnIphone) {
  UikitFixture f;
  const uint32_t device = f.call(class_for_name(f.state, "UIDevice"), "currentDevice");
  struct Row {
    const char* selector;
    std::string text;
  };
  // The identifier is built by count, forty zeros, so its length can be read here without counting
  // digits.
  const Row rows[] = {
      {"name", "iPhone"},           {"model", "iPhone"},          {"localizedModel", "iPhone"},
      {"systemName", "iPhone OS"}, {"systemVersion", "4.2.1"}, {"uniqueIdentifier", std::string(40, '0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selector);
    EXPECT_EQ(text_of(f, f.call(device, row.selector)), row.text);
  }
  // Each request makes a new string object, so two answers to the same selector differ as handles
  // even though their text is equal. That is why the rows above compare text.
  EXPECT_NE(f.call(device, "systemVersion"), f.call(device, "systemVersion"));
  const uint32_t screen = f.call(class_for_name(f.state, "UIScreen"), "mainScreen");
  // The 4 is the number of floats read back: origin 0, 0 and size 320 x 480. The application frame
  // equals the full bounds, so no strip is taken off for a status bar.
  EXPECT_EQ(f.call_struct(screen, "bounds", 4), (std::vector<float>{0, 0, 320, 480}));
  EXPECT_EQ(f.call_struct(screen, "applicationFrame", 4), (std::vector<float>{0, 0, 320, 480}));
  // The float comes back as raw bits in an integer, so it has to be reinterpreted, not converted,
  // before it is compared.
  EXPECT_EQ(as_f32(f.call(screen, "scale")), 1.0f);
}

// Landscape left is 4 and landscape right is 3, the reverse of the order in which the names are
// usually listed; this matches UIKit's own enumeration.
TEST(UikitAppObjects, OrientationNumbersFromTheInfoPlistText) {
  struct Row {
    std::string_view text;
    uint32_t number;
  };
  // The text has to match exactly. The last row differs from the first only by a trailing space
  // and falls back to 3, just as empty text does.
  const Row rows[] = {
      {"UIInterfaceOrientationPortrait", 1},
      {"UIInterfaceOrientationPortraitUpsideDown", 2},
      {"UIInterfaceOrientationLandscapeLeft", 4},
      {"UIInterfaceOrientationLandscapeRight", 3},
      {"", 3},
      {"UIInterfaceOrientationPortrait ", 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(orientation_number(row.text), row.number);
  }
  // A state with no game: no Info.plist, so every question answers 3.
  UikitFixture f;
  // Three classes answer the question under three selectors and must agree, otherwise a game could
  // lay out its views for one orientation and read another from the device.
  EXPECT_EQ(f.call(f.host_object("UIApplication"), "statusBarOrientation"), 3u);
  EXPECT_EQ(f.call(f.host_object("UIDevice"), "orientation"), 3u);
  EXPECT_EQ(f.call(f.host_object("UIViewController"), "interfaceOrientation"), 3u);
}

TEST(UikitAppObjects, TheApplicationAnswersItsKeyWindow) {
  UikitFixture f;
  const uint32_t application = f.host_object("UIApplication");
  EXPECT_EQ(f.call(application, "keyWindow"), 0u);
  // With no window the answer is still an array object, only an empty one; the lookup result is
  // dereferenced directly, so a nil answer would not do.
  EXPECT_TRUE(std::get<HostArray>(*f.state.objc.host_objects.find(f.call(application, "windows"))).objects.empty());
  // The view is made with UIWindow as its class so that it understands makeKeyWindow. Both answers
  // are checked only after that message, so the test does not tell whether making the window or
  // making it key puts it in the list.
  const uint32_t window = f.view(0, 0, 320, 480, class_for_name(f.state, "UIWindow"));
  f.call(window, "makeKeyWindow");
  EXPECT_EQ(f.call(application, "keyWindow"), window);
  EXPECT_EQ(std::get<HostArray>(*f.state.objc.host_objects.find(f.call(application, "windows"))).objects,
            std::vector<uint32_t>{window});
}

// Each controller class is built from handlers that log their names, so the test can check which
// messages the first request for the view sends, and in which order.
TEST(UikitAppObjects, ControllerViewsAreMadeOnceWithLoadViewAndViewDidLoad) {
  UikitFixture f;
  std::vector<std::string> sent;
  uint32_t game_view = 0;
  // Plays the part of a game's compiled loadView. The method list below ties the selector to this
  // handler by the same address, 0x7601.
  f.code.add(0x7601, [&](Cpu& cpu) {
    sent.push_back("loadView");
    // The receiver is taken from r0 before anything else runs, because the nested send passes its
    // own arguments in registers.
    const uint32_t controller = cpu.r[0];
    game_view = f.view(0, 0, 100, 100);
    f.send(controller, "setView:", {game_view});
  });
  // Sets a nil view on purpose, to separate "loadView has run" from "there is a view".
  f.code.add(0x7611, [&](Cpu& cpu) {
    sent.push_back("loadView nil");
    f.send(cpu.r[0], "setView:", {0});
  });
  f.code.add(0x7621, [&](Cpu&) { sent.push_back("viewDidLoad"); });
  const uint32_t base = class_for_name(f.state, "UIViewController");
  const uint32_t plain = f.build.game_class("PlainController", base, f.build.method_list({{"viewDidLoad", 0x7621}}));
  const uint32_t own = f.build.game_class("OwnController", base,
                                          f.build.method_list({{"loadView", 0x7601}, {"viewDidLoad", 0x7621}}));
  const uint32_t empty = f.build.game_class("NilController", base,
                                            f.build.method_list({{"loadView", 0x7611}, {"viewDidLoad", 0x7621}}));
  // The classes are loaded together before the loop builds objects from them.
  f.build.load({plain, own, empty});

  struct Case {
    const char* name;
    uint32_t cls;
    std::vector<std::string> sent;
  };
  // viewDidLoad is expected once in all three cases, even where loadView left nil.
  const Case cases[] = {
      {"no loadView: a plain screen-sized view", plain, {"viewDidLoad"}},
      {"the game's loadView sets its own view", own, {"loadView", "viewDidLoad"}},
      {"a loadView that sets nil leaves nil", empty, {"loadView nil", "viewDidLoad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    const uint32_t controller = f.build.object(c.cls);
    // The first view message is what triggers loading: the flag is 0 before it and 1 after it,
    // also for the controller whose view ends up nil.
    EXPECT_EQ(f.call(controller, "isViewLoaded"), 0u);
    const uint32_t view = f.call(controller, "view");
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(f.call(controller, "isViewLoaded"), 1u);
    if (c.cls == plain) {
      // The first word of a guest object is its class, so this read checks that the default view
      // is a plain UIView.
      EXPECT_EQ(f.state.core.memory.read_u32(view), class_for_name(f.state, "UIView"));
      EXPECT_EQ(f.frame_of(view), (std::vector<float>{0, 0, 320, 480}));
    } else if (c.cls == own) {
      EXPECT_EQ(view, game_view);
    } else {
      EXPECT_EQ(view, 0u);
    }
    // The log is emptied so that the second request is judged alone. For the nil case this matters
    // most: the view is still 0, yet loadView must not run again, so the loaded state cannot be
    // derived from the view's value.
    sent.clear();
    EXPECT_EQ(f.call(controller, "view"), view);
    EXPECT_TRUE(sent.empty());
  }
  // setView: with nil counts as loaded.
  const uint32_t controller = f.build.object(plain);
  f.call(controller, "setView:", {0});
  EXPECT_EQ(f.call(controller, "isViewLoaded"), 1u);
  // PlainController would otherwise get a 320 x 480 view here; the explicit nil suppresses that
  // default.
  EXPECT_EQ(f.call(controller, "view"), 0u);
}

TEST(UikitAppObjects, AControllerDecodedFromAnInterfaceFileKeepsItsView) {
  UikitFixture f;
  const uint32_t decoded_view = f.view(0, 0, 320, 480);
  NibContext context;
  // Object 0 is a controller whose view refers to object 1, and object 2 is a controller whose
  // view is nil. In the list of made objects only the entry for object 1 carries a view.
  context.objects = {NibObject{"UIViewController", {{"UIView", NibObjectRef{1}}}}, NibObject{"UIView", {}},
                     NibObject{"UIViewController", {{"UIView", NibNil{}}}}};
  context.made = {{0, 0}, {1, decoded_view}, {0, 0}};
  struct Case {
    const char* name;
    uint32_t index;
    bool loaded;
  };
  const Case cases[] = {{"a reference to a view", 0, true}, {"a nil view", 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index picks the object whose keys initWithCoder: reads. It must be set before the next
    // line, which copies the context into the state.
    context.current_object = c.index;
    f.state.objc.nib = context;
    const uint32_t controller = f.host_object("UIViewController");
    EXPECT_EQ(f.call(controller, "initWithCoder:", {0x5000}), controller);
    // A nil view in the interface file leaves the controller not loaded, unlike setView: with nil,
    // which counts as loaded.
    EXPECT_EQ(f.call(controller, "isViewLoaded"), c.loaded ? 1u : 0u);
    // The decoding context is dropped before the view is asked for, so the answer has to come from
    // what initWithCoder: kept for the controller.
    f.state.objc.nib.reset();
    const uint32_t view = f.call(controller, "view");
    if (c.loaded) {
      EXPECT_EQ(view, decoded_view);
    } else {
      // Since nothing was loaded, the nil case goes through normal loading and gets the default
      // screen-sized view.
      EXPECT_EQ(f.frame_of(view), (std::vector<float>{0, 0, 320, 480}));
    }
  }
}

TEST(UikitAppObjects, AlertsAnswerAtOnceWithTheFirstButton) {
  UikitFixture f;
  std::vector<std::pair<std::string, std::vector<uint32_t>>> sent;
  // Makes a handler that logs its name with r0, r2 and r3: the delegate, the alert and the button
  // index. r1 holds the selector and is left out. The name is captured by value because the
  // parameter is gone by the time the handler runs.
  auto record = [&](const char* name) {
    return [&sent, name](Cpu& cpu) { sent.push_back({name, {cpu.r[0], cpu.r[2], cpu.r[3]}}); };
  };
  f.code.add(0x7701, record("clicked"));
  f.code.add(0x7711, record("dismissed"));
  const uint32_t root = class_for_name(f.state, "NSObject");
  const uint32_t both = f.build.game_class(
      "BothDelegate", root,
      f.build.method_list({{"alertView:clickedButtonAtIndex:", 0x7701}, {"alertView:didDismissWithButtonIndex:", 0x7711}}));
  // Implements only the dismissal message, to check that the click message is not sent to a
  // delegate without a method for it.
  const uint32_t dismiss_only = f.build.game_class(
      "DismissDelegate", root, f.build.method_list({{"alertView:didDismissWithButtonIndex:", 0x7711}}));
  f.build.load({both, dismiss_only});

  const uint32_t both_delegate = f.build.object(both);
  const uint32_t dismiss_delegate = f.build.object(dismiss_only);
  const uint32_t alert = f.host_object("UIAlertView");
  f.call(alert, "setDelegate:", {both_delegate});
  // A marker in r3. The delegate messages carry the button index 0 in that register, so finding
  // 0x3333 afterwards shows that show gives its caller the registers back.
  f.cpu.r[3] = 0x3333;
  f.call(alert, "show");
  using Sent = std::vector<std::pair<std::string, std::vector<uint32_t>>>;
  // Both messages have arrived by the time show returns, the click before the dismissal, each with
  // button 0.
  EXPECT_EQ(sent, (Sent{{"clicked", {both_delegate, alert, 0}}, {"dismissed", {both_delegate, alert, 0}}}));
  EXPECT_EQ(f.cpu.r[3], 0x3333u);

  sent.clear();
  const uint32_t second = f.host_object("UIAlertView");
  f.call(second, "setDelegate:", {dismiss_delegate});
  f.call(second, "show");
  EXPECT_EQ(sent, (Sent{{"dismissed", {dismiss_delegate, second, 0}}}));

  // A delegate passed only in an init message is not recorded.
  sent.clear();
  const uint32_t third = f.host_object("UIAlertView");
  EXPECT_EQ(f.call(third, "initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles:",
                   {new_string_object(f.state, "Title"), 0, both_delegate, 0, 0}),
            third);
  f.call(third, "show");
  // The second alert told its delegate before, so silence now shows that nil replaced it. The
  // single check below covers this alert and the third one.
  f.call(second, "setDelegate:", {0});
  f.call(second, "show");
  EXPECT_TRUE(sent.empty());
}

TEST(UikitAppObjects, AlertTextsGoToTheOutputAndTheExitNotes) {
  UikitFixture f;
  const uint32_t alert = f.host_object("UIAlertView");
  testing::internal::CaptureStdout();
  f.call(alert, "setTitle:", {new_string_object(f.state, "Saved")});
  // Nil and an object that is not a string are both reported as empty text; neither is skipped.
  f.call(alert, "setMessage:", {0});
  f.call(alert, "setMessage:", {f.host_object("NSNumber")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "alert text: Saved\nalert text: \nalert text: \n");
  // Equal notes are not merged: the two empty messages leave two entries.
  EXPECT_EQ(f.state.system.os.exit_notes, (std::vector<std::string>{"alert: Saved", "alert: ", "alert: "}));
}

TEST(UikitAppObjects, AMoviePlayedTwiceIsListedOnce) {
  UikitFixture f;
  const uint32_t player = f.host_object("MPMoviePlayerController");
  EXPECT_EQ(f.call(player, "initWithContentURL:", {0x1234}), player);
  f.call(player, "play");
  f.call(player, "play");
  EXPECT_EQ(f.state.uikit.skipped_movies, std::vector<uint32_t>{player});

  const uint32_t view_controller = f.host_object("MPMoviePlayerViewController");
  // The inner player does not exist until initWithContentURL: makes it.
  EXPECT_EQ(f.call(view_controller, "moviePlayer"), 0u);
  EXPECT_EQ(f.call(view_controller, "initWithContentURL:", {0x1234}), view_controller);
  const uint32_t made = f.call(view_controller, "moviePlayer");
  EXPECT_EQ(f.state.core.memory.read_u32(made), class_for_name(f.state, "MPMoviePlayerController"));
  const uint32_t presenter = f.host_object("UIViewController");
  // Presenting lists the inner player, not the controller that wraps it. The second presentation
  // adds nothing, and neither does the third, whose argument is a plain view controller with no
  // player. The list keeps the order in which players were first added.
  f.call(presenter, "presentMoviePlayerViewControllerAnimated:", {view_controller});
  f.call(presenter, "presentMoviePlayerViewControllerAnimated:", {view_controller});
  f.call(presenter, "presentMoviePlayerViewControllerAnimated:", {presenter});
  EXPECT_EQ(f.state.uikit.skipped_movies, (std::vector<uint32_t>{player, made}));
  // Emptied by the run loop, a player is listed again.
  f.state.uikit.skipped_movies.clear();
  f.call(player, "play");
  EXPECT_EQ(f.state.uikit.skipped_movies, std::vector<uint32_t>{player});
}

TEST(UikitAppObjects, ImagesWrapAHandleUntilReleased) {
  UikitFixture f;
  const uint32_t image = f.host_object("UIImage");
  EXPECT_EQ(f.call(class_for_name(f.state, "UIImage"), "imageNamed:", {new_string_object(f.state, "a.png")}), 0u);
  // No image record exists for 0x7777, yet the handle is kept as given; init does not refuse it.
  EXPECT_EQ(f.call(image, "initWithCGImage:", {0x7777}), image);
  EXPECT_EQ(f.state.uikit.images.at(image), 0x7777u);
  // A handle without a record shows nothing.
  EXPECT_EQ(f.call(image, "drawInRect:", {0, 0, f32(10), f32(10)}), 0u);
  // A copy by value, taken to compare registers after the release. The loop starts at r2, since r0
  // and r1 carry the receiver, the selector and the result of the message itself.
  const Cpu before = f.cpu;
  f.call(image, "release");
  EXPECT_FALSE(f.state.uikit.images.contains(image));
  // The release runs on a record of its own.
  for (int i = 2; i < 16; ++i) EXPECT_EQ(f.cpu.r[i], before.r[i]) << i;
  EXPECT_EQ(f.call(image, "dealloc"), 0u);
  // Nothing may be logged as missing, which shows that release and dealloc on an image are served.
  EXPECT_TRUE(f.state.objc.missing_methods.empty());
}

}  // namespace
}  // namespace zuk::run
