package corvid.e2e;

import java.awt.Color;
import java.awt.Dimension;
import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.awt.Point;
import java.awt.Rectangle;
import java.awt.Robot;
import java.awt.SplashScreen;

/**
 * Reports the splash screen the application was started with: whether
 * there is one, its image and size, whether its red image is drawn at the
 * centre of the screen, and whether it is gone from the screen after
 * SplashScreen.close() (argument "close") or after the first window
 * (argument "window").
 */
public class SplashProbe {
    private static final long WAIT_MS = 5000;

    public static void main(String[] args) throws Exception {
        String how = args.length > 0 ? args[0] : "close";
        if (GraphicsEnvironment.isHeadless()) {
            System.out.println("splash=headless");
            return;
        }
        SplashScreen splash = SplashScreen.getSplashScreen();
        if (splash == null) {
            System.out.println("splash=none");
            return;
        }
        System.out.println("splash=shown");
        System.out.println("url=" + splash.getImageURL());
        Dimension size = splash.getSize();
        System.out.println("size=" + size.width + "x" + size.height);
        Rectangle bounds = splash.getBounds();
        Point centre = new Point(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2);
        Robot robot = new Robot();
        System.out.println("drawn=" + waitFor(robot, centre, true));
        Frame frame = null;
        if (how.equals("window")) {
            // Away from the centre, so the pixel read there is the splash's or the screen's.
            frame = new Frame("probe");
            frame.setBounds(0, 0, 40, 40);
            frame.setVisible(true);
        } else {
            splash.close();
        }
        System.out.println("gone=" + waitFor(robot, centre, false));
        System.out.println("after=" + (SplashScreen.getSplashScreen() == null ? "none" : "shown"));
        if (frame != null) frame.dispose();
        System.exit(0);
    }

    private static boolean isRed(Color c) {
        return c.getRed() > 200 && c.getGreen() < 60 && c.getBlue() < 60;
    }

    // Whether the pixel at p became (or stopped being) the splash's red within the wait.
    private static boolean waitFor(Robot robot, Point p, boolean red) throws InterruptedException {
        long end = System.currentTimeMillis() + WAIT_MS;
        while (System.currentTimeMillis() < end) {
            if (isRed(robot.getPixelColor(p.x, p.y)) == red) return true;
            Thread.sleep(20);
        }
        return false;
    }
}
