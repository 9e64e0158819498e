package corvid.agent;

import java.io.File;

/**
 * A -javaagent that holds the VM's creation: it creates the file named by
 * its options plus ".held", then waits up to 20 s for the file itself.
 */
public class SlowAgent {
    public static void premain(String options) throws Exception {
        new File(options + ".held").createNewFile();
        File release = new File(options);
        for (int i = 0; i < 2000 && !release.exists(); i++) Thread.sleep(10);
    }
}
