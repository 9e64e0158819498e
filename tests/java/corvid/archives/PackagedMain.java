package corvid.archives;

import corvid.archives.lib.Greeter;
import java.io.File;

/** The main class of the packaged-archive tests; it lives in a packaged jar and needs a class of another. */
public class PackagedMain {
  public static void main(String[] args) throws Exception {
    System.out.println("class.path=" + System.getProperty("java.class.path"));
    System.out.println("main.from=" + PackagedMain.class.getProtectionDomain().getCodeSource().getLocation().getPath());
    System.out.println("greeting=" + Greeter.greet());
    if (args.length == 2 && args[0].equals("exit")) {
      System.exit(Integer.parseInt(args[1]));
    }
    // A non-daemon thread that runs on after main until the named file
    // exists, then loads a class of the second jar.
    if (args.length == 2 && args[0].equals("linger-until")) {
      final File release = new File(args[1]);
      new Thread(() -> {
        try {
          for (int i = 0; i < 6000 && !release.exists(); i++) Thread.sleep(10);
        } catch (InterruptedException e) {
          Thread.currentThread().interrupt();
        }
        System.out.println("late=" + corvid.archives.lib.Late.hello());
      }).start();
    }
    // Runs on until the named file exists, then loads a class of the second jar.
    if (args.length == 2 && args[0].equals("late")) {
      System.out.println("waiting");
      System.out.flush();
      File release = new File(args[1]);
      for (int i = 0; i < 6000 && !release.exists(); i++) Thread.sleep(10);
      System.out.println("late=" + corvid.archives.lib.Late.hello());
    }
  }
}
