package dev.corvid.maven;

import java.io.File;

/**
 * One launcher to pack, an element of {@code <launchers>}: a built Corvid
 * launcher and the file name of the packed one in the build directory.
 */
public final class Launcher {
    /** A launcher of a Corvid build: corvid.exe or corvidw.exe (32 or 64 bit), or the Linux corvid. */
    private File file;

    /**
     * The packed launcher's file name in the build directory; default NAME.exe
     * for a Windows launcher and NAME for the Linux one.
     */
    private String out;

    public File getFile() {
        return file;
    }

    public String getOut() {
        return out;
    }
}
