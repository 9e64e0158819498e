package corvid.e2e;

import java.io.File;

/** A -javaagent that holds the VM's creation until the file its option names exists. */
public class WaitingAgent {
    public static void premain(String release) throws InterruptedException {
        File file = new File(release);
        while (!file.exists()) Thread.sleep(5);
    }
}
